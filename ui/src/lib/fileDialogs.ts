// The file dialogs of the page. In the desktop window they are the system's own. In a browser
// (`kalvix-lite --serve`) the program has no dialog to show: it answers with a suggested path,
// and the page asks for the path in a field instead (PathPromptHost). The server and the
// browser run on one computer, so a typed path names the same file for both.
import { create } from 'zustand';
import { invokeHost } from './invoke';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PathPromptRequest {
  mode: 'save' | 'open';
  title: string;
  defaultPath: string;
  filters: FileFilter[];
  /** Saving: ask before a file already there is replaced, as a save dialog does. */
  askBeforeReplacing?: boolean;
  /** The typed path, and whether the user said to replace the file already there. */
  resolve: (path: string | null, replaceExisting: boolean) => void;
}

interface PathPromptState {
  request: PathPromptRequest | null;
  ask: (request: PathPromptRequest) => void;
  answer: (path: string | null, replaceExisting?: boolean) => void;
}

export const usePathPromptStore = create<PathPromptState>()((set, get) => ({
  request: null,
  ask: (request) => {
    // One question at a time: an earlier one left open counts as cancelled.
    get().request?.resolve(null, false);
    set({ request });
  },
  answer: (path, replaceExisting = false) => {
    const request = get().request;
    set({ request: null });
    request?.resolve(path, replaceExisting);
  },
}));

/** The program's answer where it has no dialog: type a path, starting from this one. */
interface TypePathAnswer {
  typePath: true;
  defaultPath: string;
}

function isTypePath(answer: unknown): answer is TypePathAnswer {
  return typeof answer === 'object' && answer !== null && (answer as { typePath?: unknown }).typePath === true;
}

function askForPath(mode: 'save' | 'open', title: string, defaultPath: string, filters: FileFilter[]) {
  return new Promise<string | null>((resolve) => {
    usePathPromptStore.getState().ask({ mode, title, defaultPath, filters, resolve: (path) => resolve(path) });
  });
}

/**
 * A file to write: the save dialog, or the path field in a browser. Null when cancelled.
 * `defaultPath` is the suggested file name (or a full path).
 */
export async function chooseSavePath(options: {
  title: string;
  defaultPath: string;
  filters: FileFilter[];
}): Promise<string | null> {
  const answer = await invokeHost<unknown>('save_file_dialog', {
    defaultPath: options.defaultPath,
    filters: options.filters,
  });
  if (isTypePath(answer)) return askForPath('save', options.title, answer.defaultPath, options.filters);
  return typeof answer === 'string' && answer ? answer : null;
}

/** Where to save a file, and whether the user agreed to replace one already there. */
export interface SaveTarget {
  path: string;
  replaceExisting: boolean;
}

/**
 * A file to write that may take the place of one already there: the save dialog, which asks
 * before it answers with such a name, or the path field in a browser, which asks "A file named
 * … already exists. Replace it?". Null when cancelled.
 */
export async function chooseSaveTarget(options: {
  title: string;
  defaultPath: string;
  filters: FileFilter[];
}): Promise<SaveTarget | null> {
  const answer = await invokeHost<unknown>('save_file_dialog', {
    defaultPath: options.defaultPath,
    filters: options.filters,
  });
  if (isTypePath(answer)) {
    return new Promise<SaveTarget | null>((resolve) => {
      usePathPromptStore.getState().ask({
        mode: 'save',
        title: options.title,
        defaultPath: answer.defaultPath,
        filters: options.filters,
        askBeforeReplacing: true,
        resolve: (path, replaceExisting) => resolve(path ? { path, replaceExisting } : null),
      });
    });
  }
  return typeof answer === 'string' && answer ? { path: answer, replaceExisting: true } : null;
}

/** Whether anything already has this full path's name (asked of the program, which runs here). */
export async function pathExists(path: string): Promise<boolean> {
  return (await invokeHost<boolean>('path_exists', { path })) === true;
}

/** The question asked before a typed path replaces a file. */
export function replaceQuestion(path: string): string {
  return `A file named ${path.slice(path.lastIndexOf('/') + 1)} already exists. Replace it?`;
}

/** One existing file to read: the open dialog, or the path field in a browser. */
export async function chooseOpenPath(options: { title: string; filters: FileFilter[] }): Promise<string | null> {
  const answer = await invokeHost<unknown>('open_file_dialog', { multiple: false, filters: options.filters });
  if (isTypePath(answer)) return askForPath('open', options.title, answer.defaultPath, options.filters);
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path ? path : null;
}

/**
 * What is wrong with a typed path, or null: it must be a full path (a relative one would be
 * read from wherever the program was started) naming a file; a file to write must carry the
 * filter's extension, as the save dialog would give it.
 */
export function typedPathProblem(path: string, mode: 'save' | 'open', filters: FileFilter[]): string | null {
  const text = path.trim();
  if (!text) return 'Type the full path of the file.';
  if (!text.startsWith('/')) return 'Type the full path, starting with /.';
  const name = text.split('/').pop() ?? '';
  if (!name) return 'Add the file name after the folder.';
  if (mode === 'save') {
    const extensions = filters.flatMap((f) => f.extensions.map((e) => e.toLowerCase()));
    const dot = name.lastIndexOf('.');
    const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
    if (extensions.length > 0 && !extensions.includes(ext)) {
      return `The file name must end in ${extensions.map((e) => `.${e}`).join(' or ')}.`;
    }
  }
  return null;
}
