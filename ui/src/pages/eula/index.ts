export { EulaScreen, EulaGate, StartupWait } from './EulaScreen';
export { EulaText } from './EulaText';
export { DeclineEulaDialog } from './DeclineEulaDialog';
export {
  EULA_SECTIONS,
  EULA_DRAFT_NOTICE,
  EULA_PUBLISHER,
  EULA_SUPPORT_EMAIL,
  EULA_TERMS_URL,
  EULA_PRIVACY_URL,
} from './eulaSections';
