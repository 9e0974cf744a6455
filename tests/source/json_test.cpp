#include "source/json.h"

#include "platform/launcher_error.h"
#include "support/failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using vostrel::findMember;
using vostrel::LauncherError;
using vostrel::ManifestValue;
using vostrel::ManifestValueKind;
using vostrel::parseManifestDocument;
using vostrel::requireMember;
using vostrel::requireText;
using vostrel::test::failureOf;

namespace {

// The sentence a refused document is refused with, or "" when it is accepted.
std::string refusal(std::string_view document) {
    return failureOf([&] { parseManifestDocument(document); });
}

std::string nested(int arrays, std::string_view innermost) {
    return std::string(static_cast<std::size_t>(arrays), '[') + std::string(innermost) +
           std::string(static_cast<std::size_t>(arrays), ']');
}

constexpr const char* incomplete = "Incomplete release manifest.";
constexpr const char* trailing = "Trailing release manifest data.";
constexpr const char* tooDeep = "Release manifest nesting is too deep.";
constexpr const char* badString = "Invalid manifest string.";
constexpr const char* incompleteString = "Incomplete manifest string.";
constexpr const char* badEscape = "Invalid manifest escape.";
constexpr const char* badUnicode = "Invalid Unicode escape.";
constexpr const char* surrogate = "Surrogate escapes are not supported in release metadata.";
constexpr const char* badObject = "Invalid manifest object.";
constexpr const char* duplicate = "Duplicate release manifest key.";
constexpr const char* badSeparator = "Invalid release manifest separator.";
constexpr const char* unsupported = "Unsupported value in release manifest.";

// Every sentence the reader itself may refuse a document with.
const std::set<std::string> readerSentences = {
    incomplete, trailing,  tooDeep,   badString, incompleteString, badEscape,
    badUnicode, surrogate, badObject, duplicate, badSeparator,     unsupported,
};

} // namespace

TEST(ManifestReader, AcceptsAndRefusesDocuments) {
    struct Case {
        std::string document;
        std::string refusedWith; // "" when accepted
    };
    const Case cases[] = {
        // Whitespace and the document as a whole.
        {"", incomplete},
        {" \t\r\n\v\f", incomplete},
        {"\v\f {} \f\v\r\n\t", ""},
        {"null", ""},
        {"\"x\"", ""},
        {"0", ""},
        {"{} {}", trailing},
        {"1 2", trailing},
        {"[]x", trailing},
        {"\xEF\xBB\xBF{}", unsupported}, // a byte-order mark is not whitespace
        {"\xC2\xA0{}", unsupported},     // nor is a no-break space

        // Values outside the accepted subset.
        {"true", unsupported},
        {"false", unsupported},
        {"[true]", unsupported},
        {"-1", unsupported},
        {"[-1]", unsupported},
        {"1.5", trailing},
        {"[1.5]", badSeparator},
        {"[1e5]", badSeparator},
        {"[1-2]", badSeparator},
        {"[.5]", unsupported},
        {"nul", unsupported},
        {"[nul]", unsupported},
        {"Null", unsupported},
        {"nullx", trailing},
        {"]", unsupported},
        {"[1,]", unsupported},
        {"[,1]", unsupported},
        {"[1 2]", badSeparator},
        {"[1}", badSeparator},
        {"{\"a\":1]", badSeparator},
        {"[1;2]", badSeparator},

        // Objects.
        {"{\"a\":1,}", badString},
        {"{a:1}", badString},
        {"{'a':1}", badString},
        {"{\"a\"=1}", badObject},
        {"{\"a\" 1}", badObject},
        {"{\"a\":1,\"a\":1}", duplicate},
        {"{\"a\":1,\"b\":2,\"a\":\"x\"}", duplicate},
        {"[{\"a\":1},{\"a\":1}]", ""},
        {"{\"a\":{\"a\":1}}", ""},
        {"{\"A\":1,\"a\":1}", ""}, // keys keep their case
        // The key is tested only once its value has been read.
        {"{\"a\":1,\"a\":[1.5]}", badSeparator},

        // Strings and escapes.
        {"\"a\tb\"", badString},
        {"\"a\\tb\"", ""},
        {std::string("\"a\0b\"", 5), badString},
        {"\"\x1F\"", badString},
        {"\"\x7F\"", ""},
        {"\"\xFF\xFE\"", ""}, // raw bytes are not checked for UTF-8
        {"\"\\x41\"", badEscape},
        {"\"\\a\"", badEscape},
        {"\"\\U00e9\"", badEscape},
        {"\"\\u00g9\"", badUnicode},
        {"\"\\u 0e9\"", badUnicode},
        {"\"\\u00e\"", badUnicode},
        {"\"\\uD800\"", surrogate},
        {"\"\\udfff\"", surrogate},
        {"\"\\uD83D\\uDE00\"", surrogate},
        {"\"\\uD7FF\"", ""},
        {"\"\\uE000\"", ""},

        // Documents that stop too early.
        {"[", incomplete},
        {"[1", incomplete},
        {"[1,", incomplete},
        {"{", incomplete},
        {"{\"a\"", incomplete},
        {"{\"a\":", incomplete},
        {"{\"a\":1", incomplete},
        {"\"abc", incompleteString},
        {"[\"abc", incompleteString},
        {"{\"ab", incompleteString},
        {"\"abc\\", incomplete},
        {"\"\\u00", incomplete},
        {"\"\\u", incomplete},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.document), c.refusedWith) << "document: " << c.document;
    }
}

TEST(ManifestReader, CountsDepthFromTheRoot) {
    // The root array has depth 0; a number inside it and eleven more arrays has depth 12.
    EXPECT_EQ(refusal(nested(12, "7")), "");
    EXPECT_EQ(refusal(nested(13, "7")), tooDeep);
    // Thirteen nested arrays, the innermost empty: the containers have depths 0 to 12.
    EXPECT_EQ(refusal(nested(13, "")), "");
    EXPECT_EQ(refusal(nested(14, "")), tooDeep);
    // Objects count the same way, and so do mixes of both.
    std::string objects = "1";
    for (int i = 0; i < 12; ++i) {
        objects = "{\"k\":" + objects + "}";
    }
    EXPECT_EQ(refusal(objects), "");
    EXPECT_EQ(refusal("{\"k\":" + objects + "}"), tooDeep);
    EXPECT_EQ(refusal("{\"k\":" + nested(12, "") + "}"), "");
    // A document far too deep fails at the limit without exhausting the stack.
    EXPECT_EQ(refusal(std::string(100000, '[')), tooDeep);

    const ManifestValue root = parseManifestDocument(nested(12, " 0042 "));
    const ManifestValue* node = &root;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(node->kind, ManifestValueKind::Array);
        ASSERT_EQ(node->elements.size(), 1u);
        node = &node->elements[0];
    }
    EXPECT_EQ(node->kind, ManifestValueKind::Number);
    EXPECT_EQ(node->text, "0042");
}

TEST(ManifestReader, BuildsTheTree) {
    const ManifestValue root = parseManifestDocument(
        "{\"n\":007,\"z\":null,\"t\":\"x\",\"a\":[3,\"y\",{},[]],\"o\":{\"k\":\"v\"}}");
    ASSERT_EQ(root.kind, ManifestValueKind::Object);
    EXPECT_TRUE(root.text.empty());
    EXPECT_TRUE(root.elements.empty());
    ASSERT_EQ(root.members.size(), 5u);

    const ManifestValue& number = root.members.at("n");
    EXPECT_EQ(number.kind, ManifestValueKind::Number);
    EXPECT_EQ(number.text, "007");

    const ManifestValue& nothing = root.members.at("z");
    EXPECT_EQ(nothing.kind, ManifestValueKind::Null);
    EXPECT_TRUE(nothing.text.empty());

    EXPECT_EQ(root.members.at("t").kind, ManifestValueKind::Text);
    EXPECT_EQ(root.members.at("t").text, "x");

    const ManifestValue& array = root.members.at("a");
    ASSERT_EQ(array.kind, ManifestValueKind::Array);
    EXPECT_TRUE(array.members.empty());
    ASSERT_EQ(array.elements.size(), 4u);
    EXPECT_EQ(array.elements[0].text, "3");
    EXPECT_EQ(array.elements[1].text, "y");
    EXPECT_EQ(array.elements[2].kind, ManifestValueKind::Object);
    EXPECT_EQ(array.elements[3].kind, ManifestValueKind::Array);

    EXPECT_EQ(root.members.at("o").members.at("k").text, "v");

    // A large digit run stays text and is never converted.
    const std::string digits(400, '9');
    EXPECT_EQ(parseManifestDocument("[" + digits + "]").elements[0].text, digits);
}

TEST(ManifestReader, OrdersKeysByUnsignedBytes) {
    const ManifestValue root =
        parseManifestDocument("{\"\xC3\xA9\":1,\"ab\":2,\"a\":3,\"B\":4,\"\":5,\"\\u0000\":6}");
    std::vector<std::string> keys;
    for (const auto& member : root.members) {
        keys.push_back(member.first);
    }
    const std::vector<std::string> expected = {"",        std::string(1, '\0'), "B", "a", "ab",
                                               "\xC3\xA9"};
    EXPECT_EQ(keys, expected);
}

TEST(ManifestReader, DecodesEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"\\\"\\/\\\\\"", "\"/\\"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\u0041\"", "A"},
        {"\"\\u007F\"", "\x7F"},
        {"\"\\u0080\"", "\xC2\x80"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u07FF\"", "\xDF\xBF"},
        {"\"\\u0800\"", "\xE0\xA0\x80"},
        {"\"\\uD7FF\"", "\xED\x9F\xBF"},
        {"\"\\uFFFF\"", "\xEF\xBF\xBF"},
        {"\"a\\u0000b\"", std::string("a\0b", 3)},
        {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"}, // outside the BMP as raw bytes
        {"\"\\u00411\"", "A1"},                       // exactly four digits
    };
    for (const auto& [document, text] : cases) {
        const ManifestValue value = parseManifestDocument(document);
        EXPECT_EQ(value.kind, ManifestValueKind::Text) << document;
        EXPECT_EQ(value.text, text) << document;
    }
}

TEST(ManifestReader, LooksUpMembers) {
    const ManifestValue root = parseManifestDocument("{\"name\":\"x\",\"count\":3,\"Name\":null}");
    ASSERT_NE(findMember(root, "name"), nullptr);
    EXPECT_EQ(findMember(root, "name")->text, "x");
    EXPECT_EQ(findMember(root, "NAME"), nullptr);
    EXPECT_EQ(findMember(root, "nam"), nullptr);
    EXPECT_EQ(findMember(root.members.at("count"), "name"), nullptr);
    EXPECT_EQ(findMember(parseManifestDocument("[\"name\"]"), "name"), nullptr);

    EXPECT_EQ(&requireMember(root, "count"), &root.members.at("count"));
    EXPECT_EQ(requireText(root, "name"), "x");

    const ManifestValue array = parseManifestDocument("[]");
    EXPECT_EQ(failureOf([&] { requireMember(array, "name"); }), "Expected a manifest object.");
    EXPECT_EQ(failureOf([&] { requireText(array, "name"); }), "Expected a manifest object.");
    EXPECT_EQ(failureOf([&] { requireMember(root.members.at("name"), "x"); }),
              "Expected a manifest object.");
    EXPECT_EQ(failureOf([&] { requireMember(root, "missing"); }),
              "Missing release manifest field: missing");
    EXPECT_EQ(failureOf([&] { requireText(root, "NAME"); }),
              "Missing release manifest field: NAME");
    EXPECT_EQ(failureOf([&] { requireText(root, "count"); }), "Expected a text field: count");
    EXPECT_EQ(failureOf([&] { requireText(root, "Name"); }), "Expected a text field: Name");
}

namespace {

// The public JSON conformance suite, read in place.
const std::filesystem::path suiteFolder =
    std::filesystem::path(VOSTREL_SHARED_TESTDATA) / "json-test-suite" / "test_parsing";

// Valid JSON that lies outside the launcher's dialect, with the sentence that names
// why. Every other y_ document must be accepted.
const std::pair<const char*, const char*> validJsonOutsideTheDialect[] = {
    // true and false are not part of the dialect.
    {"y_array_false.json", unsupported},
    {"y_structure_lonely_false.json", unsupported},
    {"y_structure_lonely_true.json", unsupported},
    {"y_structure_true_in_array.json", unsupported},
    // Negative numbers: the minus sign cannot start a value.
    {"y_number_double_close_to_zero.json", unsupported},
    {"y_number_minus_zero.json", unsupported},
    {"y_number_negative_int.json", unsupported},
    {"y_number_negative_one.json", unsupported},
    {"y_number_negative_zero.json", unsupported},
    {"y_object_extreme_numbers.json", unsupported},
    {"y_structure_lonely_negative_real.json", unsupported},
    // Fractions and exponents: the digit run ends where a separator is expected.
    {"y_number.json", badSeparator},
    {"y_number_0e+1.json", badSeparator},
    {"y_number_0e1.json", badSeparator},
    {"y_number_int_with_exp.json", badSeparator},
    {"y_number_real_capital_e.json", badSeparator},
    {"y_number_real_capital_e_neg_exp.json", badSeparator},
    {"y_number_real_capital_e_pos_exp.json", badSeparator},
    {"y_number_real_exponent.json", badSeparator},
    {"y_number_real_fraction_exponent.json", badSeparator},
    {"y_number_real_neg_exp.json", badSeparator},
    {"y_number_real_pos_exponent.json", badSeparator},
    {"y_number_simple_real.json", badSeparator},
    // Keys are unique even where JSON allows repeats.
    {"y_object_duplicated_key.json", duplicate},
    {"y_object_duplicated_key_and_value.json", duplicate},
    // Escaped surrogate pairs are not joined; such characters must be raw UTF-8.
    {"y_string_accepted_surrogate_pair.json", surrogate},
    {"y_string_accepted_surrogate_pairs.json", surrogate},
    {"y_string_last_surrogates_1_and_2.json", surrogate},
    {"y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF.json", surrogate},
    {"y_string_unicode_U+10FFFE_nonchar.json", surrogate},
    {"y_string_unicode_U+1FFFE_nonchar.json", surrogate},
};

// Invalid JSON that the dialect accepts on purpose: digit runs are kept as text with
// their leading zeros, and vertical tab and form feed count as whitespace.
const char* const invalidJsonInTheDialect[] = {
    "n_number_with_leading_zero.json",
    "n_structure_whitespace_formfeed.json",
};

std::string lookUp(std::string_view name) {
    for (const auto& [file, sentence] : validJsonOutsideTheDialect) {
        if (name == file) {
            return sentence;
        }
    }
    return "";
}

bool acceptedOnPurpose(std::string_view name) {
    return std::find(std::begin(invalidJsonInTheDialect), std::end(invalidJsonInTheDialect),
                     name) != std::end(invalidJsonInTheDialect);
}

} // namespace

TEST(ManifestReader, ConformanceSuite) {
    // The public suite lives outside the repository, beside the checkout; a clone
    // elsewhere has no copy of it.
    if (!std::filesystem::exists(suiteFolder.parent_path())) {
        GTEST_SKIP() << "public JSON test suite not found at " << suiteFolder;
    }
    ASSERT_TRUE(std::filesystem::is_directory(suiteFolder)) << suiteFolder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(suiteFolder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 300u);

    std::set<std::string> seen;
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        seen.insert(name);
        const std::string document = vostrel::test::readFile(file);
        std::string outcome;
        try {
            parseManifestDocument(document);
        } catch (const LauncherError& error) {
            outcome = error.what();
        } catch (...) {
            ADD_FAILURE() << name << ": failed with something other than a launcher error";
            continue;
        }
        EXPECT_TRUE(outcome.empty() || readerSentences.count(outcome) == 1)
            << name << ": " << outcome;
        if (name.starts_with("n_")) {
            if (acceptedOnPurpose(name)) {
                EXPECT_EQ(outcome, "") << name;
            } else {
                EXPECT_NE(outcome, "") << name << " was accepted";
            }
        } else if (name.starts_with("y_")) {
            EXPECT_EQ(outcome, lookUp(name)) << name;
        }
    }
    // The exception lists name real files, so a renamed file cannot pass unnoticed.
    for (const auto& [file, sentence] : validJsonOutsideTheDialect) {
        EXPECT_EQ(seen.count(file), 1u) << file;
    }
    for (const char* file : invalidJsonInTheDialect) {
        EXPECT_EQ(seen.count(file), 1u) << file;
    }
}
