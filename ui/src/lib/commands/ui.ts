// Typed calls of the window's own commands.
import { invokeCommand } from '../invoke';

export const printCurrentWindow = () => invokeCommand<null>('print_current_window');
