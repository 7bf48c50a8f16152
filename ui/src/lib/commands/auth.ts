// Typed calls of the backend's module commands: the installation's enabled modules and sign-in.
import { invokeCommand } from '../invoke';

export type ModuleName = 'reception' | 'pharmacy' | 'lab' | 'reports';

export interface SignedInUser {
  username: string;
}

export const getEnabledModules = () => invokeCommand<string[]>('get_enabled_modules');

export const setupInstallationModules = (modules: string[]) =>
  invokeCommand<string[]>('setup_installation_modules', { modules });

export const enableAdditionalModule = (module: string) =>
  invokeCommand<string[]>('enable_additional_module', { module });

export const disableModule = (module: string) => invokeCommand<string[]>('disable_module', { module });

export const login = (username: string) => invokeCommand<SignedInUser>('login', { username });
