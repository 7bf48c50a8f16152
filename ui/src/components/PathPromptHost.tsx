import { useEffect, useId, useRef, useState } from 'react';
import { typedPathProblem, usePathPromptStore } from '../lib/fileDialogs';
import { Button } from './Button';
import { Field, TextInput } from './Field';
import { MODAL_LAYER, ModalFrame } from './ModalFrame';

/**
 * The path field that stands in for the system's file dialogs in a browser (see
 * lib/fileDialogs.ts). Mounted once, at the root; shows the pending question, if any.
 */
export function PathPromptHost() {
  const request = usePathPromptStore((s) => s.request);
  if (!request) return null;
  // A new question starts a new field.
  return <PathPrompt key={`${request.mode}:${request.title}:${request.defaultPath}`} />;
}

function PathPrompt() {
  const uid = useId();
  const request = usePathPromptStore((s) => s.request)!;
  const answer = usePathPromptStore((s) => s.answer);
  const [path, setPath] = useState(request.defaultPath);
  const [problem, setProblem] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.focus();
    // Select the file name, as a save dialog does, so typing replaces it.
    const start = request.defaultPath.lastIndexOf('/') + 1;
    const dot = request.defaultPath.lastIndexOf('.');
    input.setSelectionRange(start, request.mode === 'save' && dot > start ? dot : request.defaultPath.length);
  }, [request]);

  const submit = () => {
    const found = typedPathProblem(path, request.mode, request.filters);
    setProblem(found);
    if (!found) answer(path.trim());
  };

  const hint =
    request.mode === 'save'
      ? 'The browser cannot show this computer’s save dialog: type the full path where the file should be written on this computer (a USB drive is under /media).'
      : 'The browser cannot show this computer’s open dialog: type the full path of the file on this computer (a USB drive is under /media).';

  return (
    <ModalFrame layer={MODAL_LAYER.update} width={560} labelledBy={`${uid}-title`} onClose={() => answer(null)}>
      <form
        className="k-path-prompt"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <h2 id={`${uid}-title`} className="k-modal__title">
          {request.title}
        </h2>
        <Field
          id={`${uid}-path`}
          label={request.mode === 'save' ? 'Save to' : 'File to open'}
          hint={hint}
          error={problem}
        >
          <TextInput
            ref={inputRef}
            id={`${uid}-path`}
            value={path}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => {
              setPath(event.target.value);
              setProblem(null);
            }}
          />
        </Field>
        <div className="k-modal__actions">
          <Button type="button" variant="secondary" onClick={() => answer(null)}>
            Cancel
          </Button>
          <Button type="submit">{request.mode === 'save' ? 'Save' : 'Open'}</Button>
        </div>
      </form>
    </ModalFrame>
  );
}
