// Countries offered by the organisation pickers, in display order, with their calling codes
// and the labels their addresses use for the state and the postal code.

export interface CountryInfo {
  code: string;
  name: string;
  dialCode: string;
  stateLabel: string;
  postalLabel: string;
}

const ROWS: [code: string, name: string, dialCode: string][] = [
  ['IN', 'India', '+91'],
  ['US', 'United States', '+1'],
  ['GB', 'United Kingdom', '+44'],
  ['CA', 'Canada', '+1'],
  ['AU', 'Australia', '+61'],
  ['NZ', 'New Zealand', '+64'],
  ['IE', 'Ireland', '+353'],
  ['SG', 'Singapore', '+65'],
  ['AE', 'United Arab Emirates', '+971'],
  ['SA', 'Saudi Arabia', '+966'],
  ['QA', 'Qatar', '+974'],
  ['KW', 'Kuwait', '+965'],
  ['OM', 'Oman', '+968'],
  ['BH', 'Bahrain', '+973'],
  ['JO', 'Jordan', '+962'],
  ['LB', 'Lebanon', '+961'],
  ['IQ', 'Iraq', '+964'],
  ['IR', 'Iran', '+98'],
  ['ZA', 'South Africa', '+27'],
  ['NG', 'Nigeria', '+234'],
  ['KE', 'Kenya', '+254'],
  ['GH', 'Ghana', '+233'],
  ['ET', 'Ethiopia', '+251'],
  ['TZ', 'Tanzania', '+255'],
  ['UG', 'Uganda', '+256'],
  ['ZM', 'Zambia', '+260'],
  ['ZW', 'Zimbabwe', '+263'],
  ['MU', 'Mauritius', '+230'],
  ['MA', 'Morocco', '+212'],
  ['DZ', 'Algeria', '+213'],
  ['TN', 'Tunisia', '+216'],
  ['EG', 'Egypt', '+20'],
  ['DE', 'Germany', '+49'],
  ['FR', 'France', '+33'],
  ['IT', 'Italy', '+39'],
  ['ES', 'Spain', '+34'],
  ['NL', 'Netherlands', '+31'],
  ['BE', 'Belgium', '+32'],
  ['CH', 'Switzerland', '+41'],
  ['AT', 'Austria', '+43'],
  ['SE', 'Sweden', '+46'],
  ['NO', 'Norway', '+47'],
  ['DK', 'Denmark', '+45'],
  ['FI', 'Finland', '+358'],
  ['PL', 'Poland', '+48'],
  ['PT', 'Portugal', '+351'],
  ['GR', 'Greece', '+30'],
  ['RU', 'Russia', '+7'],
  ['UA', 'Ukraine', '+380'],
  ['RO', 'Romania', '+40'],
  ['HU', 'Hungary', '+36'],
  ['CZ', 'Czechia', '+420'],
  ['SK', 'Slovakia', '+421'],
  ['BG', 'Bulgaria', '+359'],
  ['HR', 'Croatia', '+385'],
  ['RS', 'Serbia', '+381'],
  ['SI', 'Slovenia', '+386'],
  ['IS', 'Iceland', '+354'],
  ['LU', 'Luxembourg', '+352'],
  ['MT', 'Malta', '+356'],
  ['CY', 'Cyprus', '+357'],
  ['EE', 'Estonia', '+372'],
  ['LV', 'Latvia', '+371'],
  ['LT', 'Lithuania', '+370'],
  ['TR', 'Turkey', '+90'],
  ['IL', 'Israel', '+972'],
  ['PK', 'Pakistan', '+92'],
  ['BD', 'Bangladesh', '+880'],
  ['LK', 'Sri Lanka', '+94'],
  ['NP', 'Nepal', '+977'],
  ['AF', 'Afghanistan', '+93'],
  ['CN', 'China', '+86'],
  ['JP', 'Japan', '+81'],
  ['KR', 'South Korea', '+82'],
  ['HK', 'Hong Kong', '+852'],
  ['TW', 'Taiwan', '+886'],
  ['TH', 'Thailand', '+66'],
  ['VN', 'Vietnam', '+84'],
  ['PH', 'Philippines', '+63'],
  ['MY', 'Malaysia', '+60'],
  ['ID', 'Indonesia', '+62'],
  ['MM', 'Myanmar', '+95'],
  ['BR', 'Brazil', '+55'],
  ['MX', 'Mexico', '+52'],
  ['AR', 'Argentina', '+54'],
  ['CL', 'Chile', '+56'],
  ['CO', 'Colombia', '+57'],
  ['PE', 'Peru', '+51'],
  ['VE', 'Venezuela', '+58'],
  ['UY', 'Uruguay', '+598'],
  ['EC', 'Ecuador', '+593'],
  ['BO', 'Bolivia', '+591'],
  ['PY', 'Paraguay', '+595'],
  ['CR', 'Costa Rica', '+506'],
  ['PA', 'Panama', '+507'],
  ['DO', 'Dominican Republic', '+1'],
  ['JM', 'Jamaica', '+1'],
  ['TT', 'Trinidad and Tobago', '+1'],
  ['FJ', 'Fiji', '+679'],
];

const STATE_LABELS: Record<string, string[]> = {
  State: ['IN', 'US', 'AU', 'NG', 'DE', 'AT', 'MY', 'BR', 'MX', 'VE'],
  County: ['GB', 'IE', 'KE', 'SE', 'NO', 'RO', 'HU', 'HR', 'EE', 'LT'],
  Province: [
    'CA', 'SA', 'IR', 'ZA', 'ZM', 'ZW', 'DZ', 'IT', 'ES', 'NL', 'BE', 'BG', 'TR', 'PK',
    'LK', 'NP', 'AF', 'CN', 'KR', 'TH', 'VN', 'PH', 'ID', 'AR', 'EC', 'CR', 'PA', 'DO',
  ],
  Region: [
    'NZ', 'SG', 'GH', 'ET', 'TZ', 'MA', 'FR', 'DK', 'FI', 'GR', 'RU', 'CZ', 'SK', 'SI',
    'IS', 'MT', 'LV', 'CL', 'PE', 'TT',
  ],
  Governorate: ['KW', 'OM', 'BH', 'JO', 'LB', 'IQ', 'TN', 'EG'],
  District: ['UG', 'MU', 'PT', 'RS', 'CY', 'IL', 'HK'],
  Department: ['CO', 'UY', 'BO', 'PY'],
  Canton: ['CH', 'LU'],
  Division: ['BD', 'FJ'],
  Emirate: ['AE'],
  Municipality: ['QA'],
  Voivodeship: ['PL'],
  Oblast: ['UA'],
  Prefecture: ['JP'],
  'County / city': ['TW'],
  'Region / state': ['MM'],
  Parish: ['JM'],
};

const POSTAL_LABELS: Record<string, string> = {
  IN: 'PIN code',
  US: 'ZIP code',
  PH: 'ZIP code',
  GB: 'Postcode',
  AU: 'Postcode',
  NZ: 'Postcode',
  MY: 'Postcode',
  IE: 'Eircode',
  BR: 'CEP',
};

const STATE_LABEL_OF: Record<string, string> = {};
for (const [label, codes] of Object.entries(STATE_LABELS)) {
  for (const code of codes) STATE_LABEL_OF[code] = label;
}

export const COUNTRIES: readonly CountryInfo[] = ROWS.map(([code, name, dialCode]) => ({
  code,
  name,
  dialCode,
  stateLabel: STATE_LABEL_OF[code] ?? 'State / province',
  postalLabel: POSTAL_LABELS[code] ?? 'Postal code',
}));

/** The row of a country code; an unknown code gets a neutral row named after the code. */
export function countryInfo(code: string): CountryInfo {
  const row = COUNTRIES.find((c) => c.code === code);
  if (row) return row;
  return { code, name: code, dialCode: '+', stateLabel: 'State / province', postalLabel: 'Postal code' };
}
