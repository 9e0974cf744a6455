#pragma once

// The command line of vostrel-tool: one command word, its options and its operands.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostrel {

struct JobProgress;
struct ToolCommandRow;

// One run of the tool as its arguments ask for it. Option values and operands stay
// UTF-8 text; the commands turn them into paths.
struct ToolInvocation {
    const ToolCommandRow* command = nullptr; // the row of the command word
    std::string root;                        // --root R
    std::string sha256;                      // --sha256 HEX
    std::string version;                     // --version V; empty when not given
    std::string key;                         // --key FILE, or --key RW... for verify
    std::string serial;                      // --serial N
    std::string after;                       // --after OLD.minisig
    std::string days;                        // --days D
    std::string signature;                   // --signature FILE
    bool official = false;                   // --official
    std::vector<std::string> operands;       // FILE, DIR, VERSION or URL, as the command takes
};

// One option a command may take: its name, what its usage shows after it, and the
// field of the invocation it fills (the text that follows it, or a flag that
// stands alone).
struct ToolOption {
    std::string_view name;
    std::string_view placeholder; // empty for a flag
    std::string ToolInvocation::*value = nullptr;
    bool ToolInvocation::*flag = nullptr;
};

inline constexpr ToolOption rootOption{"--root", "R", &ToolInvocation::root};
inline constexpr ToolOption sha256Option{"--sha256", "HEX", &ToolInvocation::sha256};
inline constexpr ToolOption versionOption{"--version", "V", &ToolInvocation::version};
inline constexpr ToolOption keyOption{"--key", "FILE", &ToolInvocation::key};
inline constexpr ToolOption serialOption{"--serial", "N", &ToolInvocation::serial};
inline constexpr ToolOption afterOption{"--after", "OLD.minisig", &ToolInvocation::after};
inline constexpr ToolOption daysOption{"--days", "D", &ToolInvocation::days};
inline constexpr ToolOption signatureOption{"--signature", "FILE", &ToolInvocation::signature};
inline constexpr ToolOption officialOption{"--official", "", nullptr, &ToolInvocation::official};

// One word of a command's usage, in the order the usage line shows them: the
// operand, an option the command cannot do without, one it may take ("[...]"), or
// one of two options side by side of which exactly one must be given ("(... | ...)").
struct UsageWord {
    enum class Role { Operand, Required, Optional, OneOf };
    Role role = Role::Operand;
    const ToolOption* option = nullptr; // none for the operand
    std::string_view placeholder;       // the operand's; an option's own when empty
};

inline UsageWord operand(std::string_view placeholder) {
    return {UsageWord::Role::Operand, nullptr, placeholder};
}
inline UsageWord required(const ToolOption& option) {
    return {UsageWord::Role::Required, &option, {}};
}
inline UsageWord optional(const ToolOption& option) {
    return {UsageWord::Role::Optional, &option, {}};
}
inline UsageWord oneOf(const ToolOption& option, std::string_view placeholder = {}) {
    return {UsageWord::Role::OneOf, &option, placeholder};
}

// One command of the tool: its word, its usage (which is also what the parser
// accepts), what --help says it does, and what runs it. The handler returns what
// the tool prints on standard output; `progress` carries the job's progress and
// its stop request.
struct ToolCommandRow {
    std::string_view name;
    std::vector<UsageWord> usage;
    std::string_view summary;
    std::string (*run)(const ToolInvocation& invocation, JobProgress* progress);
};

// Arguments that do not form a command. The tool exits with status 2 and prints
// the reason and then `usageLine`.
class ToolUsageError : public std::runtime_error {
public:
    ToolUsageError(const std::string& reason, std::string usageLine)
        : std::runtime_error(reason), usageLine_(std::move(usageLine)) {}
    const std::string& usageLine() const { return usageLine_; }

private:
    std::string usageLine_;
};

// What the arguments after the program name ask for: the command list, or one command.
struct ToolArguments {
    bool help = false;
    ToolInvocation invocation;
};

// Reads the arguments after the program name. "--help" anywhere before a "--"
// asks for the command list. Otherwise the first argument names the command; each
// option the command takes may appear once, anywhere after it, and takes the next
// argument as its value; everything else is an operand, and so is every argument
// after "--"; a flag (--official) takes no value. Throws ToolUsageError for an
// unknown command or option, a missing or repeated option, two options that
// exclude each other, or the wrong number of operands.
ToolArguments parseToolArguments(const std::vector<std::string>& arguments);

// The text --help prints: a usage line and one line per command, without the
// final newline.
std::string toolHelpText();

} // namespace vostrel
