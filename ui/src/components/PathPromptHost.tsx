import { useEffect, useId, useRef, useState } from 'react';
import { askConfirm } from '../lib/confirm';
import { pathExists, replaceQuestion, typedPathProblem, usePathPromptStore } from '../lib/fileDialogs';
import { errorText } from '../lib/invoke';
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

  const [checking, setChecking] = useState(false);

  const submit = async () => {
    if (checking) return;
    const found = typedPathProblem(path, request.mode, request.filters);
    setProblem(found);
    if (found) return;
    const chosen = path.trim();
    if (request.mode !== 'save' || !request.askBeforeReplacing) {
      answer(chosen);
      return;
    }
    // As a save dialog does: a file already there is replaced only after a yes.
    setChecking(true);
    let replace = false;
    try {
      if (await pathExists(chosen)) {
        replace = await askConfirm(replaceQuestion(chosen));
        if (!replace) {
          // No: the field keeps the typed path for another name.
          setChecking(false);
          inputRef.current?.focus();
          return;
        }
      }
    } catch (err) {
      setProblem(errorText(err));
      setChecking(false);
      return;
    }
    setChecking(false);
    // Unless the question was closed meanwhile.
    if (usePathPromptStore.getState().request === request) answer(chosen, replace);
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
          void submit();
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
          <Button type="submit" disabled={checking}>
            {request.mode === 'save' ? 'Save' : 'Open'}
          </Button>
        </div>
      </form>
    </ModalFrame>
  );
}
