import { afterEach, describe, expect, it, vi } from 'vitest';
import { WAIT_MS } from '../testing/wait';

const invokeHost = vi.fn();
vi.mock('./invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./invoke')>()),
  invokeHost: (op: string, args?: Record<string, unknown>) => invokeHost(op, args),
}));

const { chooseOpenPath, chooseSavePath, chooseSaveTarget, typedPathProblem, usePathPromptStore } =
  await import('./fileDialogs');

const DB = [{ name: 'Database', extensions: ['db'] }];

afterEach(() => {
  invokeHost.mockReset();
  usePathPromptStore.setState({ request: null });
});

describe('file dialogs', () => {
  it('pass on the window dialog’s answer', async () => {
    invokeHost.mockResolvedValueOnce('/media/usb/clinic.db').mockResolvedValueOnce(null);
    expect(await chooseSavePath({ title: 'Save', defaultPath: 'k.db', filters: DB })).toBe('/media/usb/clinic.db');
    expect(await chooseSavePath({ title: 'Save', defaultPath: 'k.db', filters: DB })).toBeNull();
    expect(invokeHost.mock.calls[0]).toEqual(['save_file_dialog', { defaultPath: 'k.db', filters: DB }]);
    expect(usePathPromptStore.getState().request).toBeNull();
  });

  it('ask for a typed path where the program has no dialog, starting from its suggestion', async () => {
    invokeHost.mockResolvedValue({ typePath: true, defaultPath: '/home/clinic/Desktop/k.db' });
    const saving = chooseSavePath({ title: 'Save Backup As', defaultPath: 'k.db', filters: DB });
    await vi.waitFor(() => expect(usePathPromptStore.getState().request).not.toBeNull(), { timeout: WAIT_MS });
    expect(usePathPromptStore.getState().request).toMatchObject({
      mode: 'save',
      title: 'Save Backup As',
      defaultPath: '/home/clinic/Desktop/k.db',
    });
    usePathPromptStore.getState().answer('/media/usb/k.db');
    expect(await saving).toBe('/media/usb/k.db');

    const opening = chooseOpenPath({ title: 'Import backup file', filters: DB });
    await vi.waitFor(() => expect(usePathPromptStore.getState().request?.mode).toBe('open'), { timeout: WAIT_MS });
    usePathPromptStore.getState().answer(null);
    expect(await opening).toBeNull();
  });

  it('say whether the user agreed to replace a file: the dialog asked before answering; the field asks', async () => {
    invokeHost.mockResolvedValueOnce('/media/usb/p.csv').mockResolvedValueOnce(null);
    const CSV = [{ name: 'CSV', extensions: ['csv'] }];
    expect(await chooseSaveTarget({ title: 'Export', defaultPath: 'p.csv', filters: CSV })).toEqual({
      path: '/media/usb/p.csv',
      replaceExisting: true,
    });
    expect(await chooseSaveTarget({ title: 'Export', defaultPath: 'p.csv', filters: CSV })).toBeNull();

    invokeHost.mockResolvedValue({ typePath: true, defaultPath: '/home/clinic/p.csv' });
    for (const replace of [true, false]) {
      const saving = chooseSaveTarget({ title: 'Export', defaultPath: 'p.csv', filters: CSV });
      await vi.waitFor(() => expect(usePathPromptStore.getState().request).not.toBeNull(), { timeout: WAIT_MS });
      expect(usePathPromptStore.getState().request).toMatchObject({ mode: 'save', askBeforeReplacing: true });
      usePathPromptStore.getState().answer('/media/usb/p.csv', replace);
      expect(await saving).toEqual({ path: '/media/usb/p.csv', replaceExisting: replace });
    }
    const cancelled = chooseSaveTarget({ title: 'Export', defaultPath: 'p.csv', filters: CSV });
    await vi.waitFor(() => expect(usePathPromptStore.getState().request).not.toBeNull(), { timeout: WAIT_MS });
    usePathPromptStore.getState().answer(null);
    expect(await cancelled).toBeNull();
  });

  it.each([
    ['', 'save', 'Type the full path of the file.'],
    ['backup.db', 'save', 'Type the full path, starting with /.'],
    ['/media/usb/', 'save', 'Add the file name after the folder.'],
    ['/media/usb/backup', 'save', 'The file name must end in .db.'],
    ['/media/usb/backup.DB', 'save', null],
    ['/media/usb/old backup', 'open', null],
  ] as const)('typed path %j (%s): %s', (path, mode, problem) => {
    expect(typedPathProblem(path, mode, DB)).toBe(problem);
  });
});
