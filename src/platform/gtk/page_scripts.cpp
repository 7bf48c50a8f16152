/*
 * Supplies two pieces of JavaScript: a bridge that lets the page call the native side, and a probe
 * that reports the page's print size. A call on the bridge is stored under a fresh id and posted
 * as JSON together with the token; its Promise stays open until window.__kalvixBridgeSettle is
 * called with the same id. The replaced alert and confirm take the same path as host operations.
 * The bridge is joined from text parts that form one function, so their order matters, while the
 * probe is a constant expression that depends on none of the bridge's state.
 */
#include "platform/gtk/page_scripts.h"

#include <nlohmann/json.hpp>

namespace kalvix::platform::gtk {

namespace {

// Captures what it needs before any page script runs, so a page cannot redirect the channel,
// and keeps the token in a closure where frames of other origins cannot reach it.
constexpr std::string_view kBridgeHead = R"JS((() => {
  'use strict';
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, '__KALVIX_NATIVE__')) {
    return;
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kalvix;
  if (!channel) return;
  const TOKEN = )JS";

// Begins with the semicolon that ends the TOKEN line of kBridgeHead. A call enters the pending map
// before it is posted, so its answer can find it; if posting throws, the entry is removed and the
// Promise rejected. Ids are the random prefix plus a counter: seeds 35 and 36 give "z10:1", then
// "z10:2". Settling removes the entry first, so a repeated or unknown id does nothing. On success
// the body must be JSON text, or the call is rejected with the parse error; on failure the body is
// handed on as it is.
constexpr std::string_view kBridgeBody = R"JS(;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const seed = new Uint32Array(2);
  crypto.getRandomValues(seed);
  // Ids differ per document, so an answer meant for a page that has since reloaded is dropped.
  const prefix = seed[0].toString(36) + seed[1].toString(36) + ':';
  let next = 0;
  const send = (kind, name, args) => new Promise((resolve, reject) => {
    const id = prefix + (++next);
    pending.set(id, { resolve, reject });
    try {
      post(stringify({ token: TOKEN, id, kind, name: String(name), args: args === undefined ? {} : args }));
    } catch (err) {
      pending.delete(id);
      reject(err && err.message ? String(err.message) : String(err));
    }
  });
  const settle = (id, ok, body) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) {
      call.reject(body);
      return;
    }
    let value;
    try {
      value = parse(body);
    } catch (err) {
      call.reject(String(err));
      return;
    }
    call.resolve(value);
  };
  const bridge = Object.freeze({
    invoke: (name, args) => send('invoke', name, args),
    host: (op, args) => send('host', op, args),
  });
  Object.defineProperty(window, '__kalvixBridgeSettle', { value: settle });
  Object.defineProperty(window, '__KALVIX_NATIVE__', { value: bridge });
  const text = (message) => (message === undefined ? '' : String(message));
  // alert shows its text in the native message dialog and returns without waiting for it.
  window.alert = function alert(message) {
    bridge.host('message', { text: text(message) }).catch(() => {});
  };
  // confirm answers a Promise of the user's choice; callers await it before acting.
  window.confirm = function confirm(message) {
    return bridge.host('confirm', { text: text(message) }).then((answer) => answer === true);
  };
)JS";

// Test runs only: reports the smoke script's result and scripts the next dialog answer.
constexpr std::string_view kSmokePart = R"JS(
  const smoke = handlers.kalvixSmoke;
  if (smoke) {
    const smokePost = smoke.postMessage.bind(smoke);
    window.__kalvixSmokeDone = (result) =>
      smokePost(stringify({ done: result === undefined ? null : result }));
    window.__kalvixSmokeAnswer = (yes) => smokePost(stringify({ answer: yes === true }));
    window.__kalvixSmokeFile = (path) =>
      smokePost(stringify({ file: typeof path === 'string' ? path : null }));
  }
)JS";

// Closes the arrow function opened in kBridgeHead and calls it at once. Its early returns
// therefore skip everything after them, leaving the page's own alert and confirm in place.
constexpr std::string_view kBridgeTail = "})();\n";

// Later rules overwrite earlier ones, but size and margin separately, so the two may come from
// different rules. Rules for named pages or selectors such as :first are skipped. From parsed
// sheets a margin counts only when all four sides are set, joined in the order top, right, bottom,
// left that parse_page_layout expects. Bill parts meant only for print are shown as invisible
// blocks while measured, then get their inline styles back, priority included; their heights are
// added up. At 96 px to the inch, 384 px of content is reported as 101.6 mm.
constexpr const char* kPageRuleScript = R"JS((() => {
  const out = { size: '', margin: '', contentHeightMm: 0 };
  const forPrint = (mediaText) => {
    const text = String(mediaText || '').trim().toLowerCase();
    if (!text) return true;
    return text.split(',').some((q) => {
      const query = q.trim();
      return !query.startsWith('not ') && (query.includes('print') || query.includes('all'));
    });
  };
  const fromDeclarations = (decls) => {
    const size = /(?:^|;)\s*size\s*:\s*([^;]*)/i.exec(decls);
    if (size && size[1].trim()) out.size = size[1].trim();
    const margin = /(?:^|;)\s*margin\s*:\s*([^;]*)/i.exec(decls);
    if (margin && margin[1].trim()) out.margin = margin[1].trim();
  };
  // Style elements are read as written: the page engine's roll size ("80mm auto") is not
  // valid CSS, so the parsed rule would have dropped it.
  const fromText = (cssText) => {
    const text = cssText.replace(/\/\*[\s\S]*?\*\//g, '');
    const re = /@page\s*([^{]*)\{([^}]*)\}/gi;
    let m;
    while ((m = re.exec(text)) !== null) {
      if (m[1].trim() === '') fromDeclarations(m[2]);
    }
  };
  const fromRules = (rules) => {
    for (const rule of Array.from(rules || [])) {
      if (rule.type === 6 && !String(rule.selectorText || '').trim()) {
        const size = rule.style.getPropertyValue('size');
        if (size) out.size = size.trim();
        const sides = ['top', 'right', 'bottom', 'left'].map((s) =>
          rule.style.getPropertyValue('margin-' + s).trim());
        if (sides.every((s) => s)) out.margin = sides.join(' ');
      } else if (rule.type === 4 && forPrint(rule.media && rule.media.mediaText)) {
        fromRules(rule.cssRules);
      }
    }
  };
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      if (sheet.disabled || !forPrint(sheet.media && sheet.media.mediaText)) continue;
      const owner = sheet.ownerNode;
      if (owner && owner.nodeName === 'STYLE') fromText(owner.textContent || '');
      else fromRules(sheet.cssRules);
    } catch (err) {
      // A sheet of another origin cannot be read; it cannot carry the app's page rule.
    }
  }
  const measure = (el) => {
    const st = el.style;
    const saved = ['display', 'visibility'].map((p) => [p, st.getPropertyValue(p), st.getPropertyPriority(p)]);
    st.setProperty('display', 'block', 'important');
    st.setProperty('visibility', 'hidden', 'important');
    const h = el.scrollHeight || el.getBoundingClientRect().height;
    for (const [p, v, prio] of saved) {
      if (v) st.setProperty(p, v, prio);
      else st.removeProperty(p);
    }
    return h;
  };
  let px = 0;
  const printOnly = Array.from(document.querySelectorAll('.pos-bill-print-only'));
  if (document.querySelector('.pos-bill-print-root') && printOnly.length) {
    for (const el of printOnly) px += measure(el);
  } else {
    const page = document.querySelector('.print-page');
    px = page ? page.scrollHeight : document.documentElement.scrollHeight;
  }
  out.contentHeightMm = (px * 25.4) / 96;
  return JSON.stringify(out);
})())JS";

}  // namespace

// The token becomes part of the script text, so a script built for one token has to be built again
// for another.
std::string bridge_start_script(std::string_view token, bool smoke) {
  std::string script(kBridgeHead);
  // dump() writes the token as a quoted string with quotes and backslashes escaped, which is also
  // a valid JavaScript literal to complete the TOKEN line. It throws if the token is not valid
  // UTF-8.
  script += nlohmann::json(std::string(token)).dump();
  script += kBridgeBody;
  // Has to sit between body and tail: it uses handlers from the head and stringify from the body,
  // both visible only inside that function.
  if (smoke) script += kSmokePart;
  script += kBridgeTail;
  return script;
}

// The pointer refers to a constant that lives as long as the program, so callers never free it.
// The page is measured anew at each evaluation, so a result taken before the content changed is
// out of date.
const char* page_rule_script() { return kPageRuleScript; }

}  // namespace kalvix::platform::gtk
