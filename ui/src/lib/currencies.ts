// Options of the currency pickers: every ISO 4217 code the web view knows, else a fixed list.

export interface CurrencyOption {
  id: string;
  name: string;
}

export const FALLBACK_CURRENCY_CODES = (
  'AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BOV BRL BSD BTN ' +
  'BWP BYN BZD CAD CDF CHE CHF CHW CLF CLP CNY COP COU CRC CUC CUP CVE CZK DJF DKK DOP DZD EGP ' +
  'ERN ETB EUR FJD FKP GBP GEL GHS GIP GMD GNF GTQ GYD HKD HNL HRK HTG HUF IDR ILS INR IQD IRR ' +
  'ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP LKR LRD LSL LYD MAD MDL MGA MKD ' +
  'MMK MNT MOP MRU MUR MVR MWK MXN MXV MYR MZN NAD NGN NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR ' +
  'PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE SLL SOS SRD SSP STN SVC SYP SZL ' +
  'THB TJS TMT TND TOP TRY TTD TWD TZS UAH UGX USD USN UYI UYU UYW UZS VED VES VND VUV WST XAF ' +
  'XCD XCG XOF XPF YER ZAR ZMW ZWG'
).split(' ');

type IntlWithValues = typeof Intl & { supportedValuesOf?: (key: string) => string[] };

function knownCodes(): string[] {
  const intl = Intl as IntlWithValues;
  try {
    if (typeof intl.supportedValuesOf === 'function') {
      const codes = intl.supportedValuesOf('currency');
      if (Array.isArray(codes) && codes.length > 0) return codes;
    }
  } catch {
    // fall through to the fixed list
  }
  return FALLBACK_CURRENCY_CODES;
}

export function buildCurrencyOptions(codes: readonly string[]): CurrencyOption[] {
  let names: Intl.DisplayNames | null = null;
  try {
    names = new Intl.DisplayNames(['en'], { type: 'currency' });
  } catch {
    names = null;
  }
  const unique = [...new Set(codes.filter((c) => typeof c === 'string' && c.length === 3))].sort();
  return unique.map((code) => {
    let display: string | undefined;
    try {
      display = names?.of(code);
    } catch {
      display = undefined;
    }
    return { id: code, name: `${code} — ${display || code}` };
  });
}

let cached: CurrencyOption[] | null = null;

/** The currency picker options, sorted by code. */
export function currencyOptions(): CurrencyOption[] {
  if (!cached) cached = buildCurrencyOptions(knownCodes());
  return cached;
}
