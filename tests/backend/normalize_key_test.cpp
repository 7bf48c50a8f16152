// Composition keys: the same composition typed in different ways gives one key.
#include "support/normalize_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kalvix::support::normalize_key;

struct KeyCase {
  std::string text;
  std::optional<std::string> key;
};

class NormalizeKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NormalizeKey, GivesTheCanonicalKey) {
  const auto& c = GetParam();
  EXPECT_EQ(normalize_key(c.text), c.key) << "text: [" << c.text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeKey,
    ::testing::Values(
        // Splitting, white space, case and order.
        KeyCase{"Paracetamol 500 mg + Caffeine", "caffeine+paracetamol500mg"},
        KeyCase{"Amoxicillin & Clavulanic Acid", "amoxicillin+clavulanicacid"},
        KeyCase{"Clavulanic acid, amoxicillin", "amoxicillin+clavulanicacid"},
        KeyCase{"500mg/125mg", "125mg+500mg"}, KeyCase{"650 MG", "650mg"},
        KeyCase{"500mg + 65mg", "500mg+65mg"},
        KeyCase{"Paracetamol + paracetamol", "paracetamol+paracetamol"},
        KeyCase{"PARACETAMOL+CAFFEINE", "caffeine+paracetamol"},
        KeyCase{"caffeine & paracetamol", "caffeine+paracetamol"}, KeyCase{"a;b", "a+b"},
        KeyCase{"\tTab\nlet\r ", "tablet"},
        // Only the five separators split.
        KeyCase{"Vitamin B-12", "vitaminb-12"}, KeyCase{"Vit. (B1)", "vit.(b1)"},
        // Empty pieces and placeholders are dropped; the comparison is on the squeezed piece.
        KeyCase{"Paracetamol, , Caffeine", "caffeine+paracetamol"},
        KeyCase{"+Paracetamol+", "paracetamol"}, KeyCase{"Ibuprofen/N/A", "a+ibuprofen+n"},
        KeyCase{"Paracetamol + N A", "paracetamol"}, KeyCase{"Paracetamol + nil ", "paracetamol"},
        KeyCase{"Paracetamol, ---", "---+paracetamol"},
        KeyCase{"n.a. + Paracetamol", "n.a.+paracetamol"},
        KeyCase{"not-applicable", "not-applicable"},
        // No key at all.
        KeyCase{"NA", std::nullopt}, KeyCase{"n/a", std::nullopt}, KeyCase{"N / A", std::nullopt},
        KeyCase{" n /A ", std::nullopt}, KeyCase{"", std::nullopt}, KeyCase{"   ", std::nullopt},
        KeyCase{";;", std::nullopt}, KeyCase{" & , / ; + ", std::nullopt},
        KeyCase{"Not Applicable", std::nullopt}, KeyCase{"NOT_APPLICABLE", std::nullopt},
        KeyCase{"none", std::nullopt}, KeyCase{"UNKNOWN", std::nullopt},
        KeyCase{"TBD", std::nullopt}, KeyCase{"--", std::nullopt}, KeyCase{"-", std::nullopt},
        KeyCase{"na + nil + -", std::nullopt},
        // Unicode white space goes, letters beyond ASCII are lower-cased, order is byte-wise.
        KeyCase{"Para\u00A0cetamol\u2003500\u3000mg", "paracetamol500mg"},
        KeyCase{"\u00C9THER + Zinc", "zinc+\u00E9ther"},
        KeyCase{"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        KeyCase{"\u03A3\u0391", "\u03C3\u03B1"}, KeyCase{"\u0130", "i\u0307"},
        // Bytes that are not UTF-8 pass through unchanged instead of breaking the key.
        KeyCase{"\xFF\xFE + A", "a+\xFF\xFE"}));

}  // namespace
