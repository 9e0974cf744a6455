#pragma once

// The command line of vostrel-tool: one command word, its options and its operands.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vostrel {

enum class ToolCommand {
    Sha256,
    Manifest,
    Package,
    Install,
    Check,
    Download,
    Status,
    Select,
    Rollback,
    Source,
    Keygen,
    Sign,
    Verify,
    Trust
};

// One run of the tool as its arguments ask for it. Option values and operands stay
// UTF-8 text; the commands turn them into paths.
struct ToolInvocation {
    ToolCommand command = ToolCommand::Status;
    std::string root;                  // --root R
    std::string sha256;                // --sha256 HEX
    std::string version;               // --version V; empty when not given
    std::string key;                   // --key FILE, or --key RW... for verify
    std::string serial;                // --serial N
    std::string after;                 // --after OLD.minisig
    std::string days;                  // --days D
    std::string signature;             // --signature FILE
    bool official = false;             // --official
    std::vector<std::string> operands; // FILE, DIR, VERSION or URL, as the command takes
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
