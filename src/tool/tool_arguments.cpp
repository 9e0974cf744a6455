#include "tool/tool_arguments.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace vostrel {

namespace {

constexpr std::string_view programName = "vostrel-tool";
constexpr std::string_view helpOption = "--help";
constexpr std::string_view endOfOptions = "--";

// Every option of every command: its name, whether a value follows it, and the
// field of the invocation it fills.
struct OptionShape {
    std::string_view name;
    std::string ToolInvocation::*value; // null for a flag
    bool ToolInvocation::*flag;         // null for an option with a value
};

constexpr OptionShape rootOption{"--root", &ToolInvocation::root, nullptr};
constexpr OptionShape sha256Option{"--sha256", &ToolInvocation::sha256, nullptr};
constexpr OptionShape versionOption{"--version", &ToolInvocation::version, nullptr};
constexpr OptionShape keyOption{"--key", &ToolInvocation::key, nullptr};
constexpr OptionShape serialOption{"--serial", &ToolInvocation::serial, nullptr};
constexpr OptionShape afterOption{"--after", &ToolInvocation::after, nullptr};
constexpr OptionShape daysOption{"--days", &ToolInvocation::days, nullptr};
constexpr OptionShape signatureOption{"--signature", &ToolInvocation::signature, nullptr};
constexpr OptionShape officialOption{"--official", nullptr, &ToolInvocation::official};

constexpr std::size_t mostOptions = 5;

// What one command accepts on the command line, and how --help describes it.
struct CommandShape {
    ToolCommand command;
    std::string_view name;
    std::string_view operand; // the one operand's placeholder, or empty for none
    std::array<const OptionShape*, mostOptions> options;
    // Options it cannot do without, and pairs of which exactly one must be given.
    std::array<const OptionShape*, 2> required;
    std::array<const OptionShape*, 2> oneOf;
    std::string_view before; // usage text before the operand
    std::string_view after;  // usage text after the operand
    std::string_view summary;
};

constexpr std::array<CommandShape, 14> commandShapes{{
    {ToolCommand::Sha256, "sha256", "FILE", {}, {}, {}, "", "",
     "SHA-256 of a file (up to the package limit), as 64 lower-case hex digits"},
    {ToolCommand::Manifest, "manifest", "FILE", {}, {}, {}, "", "",
     "check a release manifest file; print latest and one line per release"},
    {ToolCommand::Package, "package", "FILE", {&sha256Option, &versionOption}, {&sha256Option},
     {}, "", "--sha256 HEX [--version V]",
     "install a package into a throwaway root exactly as the launcher would; print its version"},
    {ToolCommand::Install, "install", "FILE", {&rootOption, &sha256Option, &versionOption},
     {&rootOption, &sha256Option}, {}, "--root R", "--sha256 HEX [--version V]",
     "install and select a package file; print version and release directory"},
    {ToolCommand::Check, "check", "", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "fetch and check the release manifest of the root's source"},
    {ToolCommand::Download, "download", "VERSION", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "download, install and select a release of the root's source"},
    {ToolCommand::Status, "status", "", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "print source, selection, current installation and installed releases"},
    {ToolCommand::Select, "select", "DIR", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "select an installed release directory"},
    {ToolCommand::Rollback, "rollback", "", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "select the previous selection again"},
    {ToolCommand::Source, "source", "URL", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "store another release manifest address"},
    {ToolCommand::Keygen, "keygen", "DIR", {}, {}, {}, "", "",
     "make a release key pair: DIR/vostrel-release.pub and DIR/vostrel-release.key"},
    {ToolCommand::Sign, "sign", "MANIFEST",
     {&keyOption, &serialOption, &afterOption, &daysOption}, {&keyOption},
     {&serialOption, &afterOption}, "", "--key FILE (--serial N | --after OLD.minisig) [--days D]",
     "check a release manifest and sign it into MANIFEST.minisig (--key - reads standard input)"},
    {ToolCommand::Verify, "verify", "MANIFEST",
     {&signatureOption, &keyOption, &officialOption, &afterOption}, {},
     {&keyOption, &officialOption}, "",
     "[--signature FILE] (--key RW... | --official) [--after OLD.minisig]",
     "check a signed release manifest as the launcher would; print key, serial and expiry"},
    {ToolCommand::Trust, "trust", "", {&rootOption}, {&rootOption}, {}, "--root R", "",
     "print the root's record of the last signed release list, or none"},
}};

const std::string generalUsage =
    std::string("usage: ") + std::string(programName) + " COMMAND ... (--help lists the commands)";

std::string usageLine(const CommandShape& shape) {
    std::string line = "usage: " + std::string(programName) + " " + std::string(shape.name);
    for (const std::string_view part : {shape.before, shape.operand, shape.after}) {
        if (!part.empty()) {
            line += " " + std::string(part);
        }
    }
    return line;
}

const CommandShape* findShape(std::string_view name) {
    for (const CommandShape& shape : commandShapes) {
        if (shape.name == name) {
            return &shape;
        }
    }
    return nullptr;
}

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == endOfOptions) {
            return false;
        }
        if (argument == helpOption) {
            return true;
        }
    }
    return false;
}

// The command's option of that name, or nothing when the command does not take it.
const OptionShape* findOption(const CommandShape& shape, std::string_view name) {
    for (const OptionShape* option : shape.options) {
        if (option != nullptr && option->name == name) {
            return option;
        }
    }
    return nullptr;
}

bool looksLikeOption(std::string_view argument) {
    return argument.size() > endOfOptions.size() && argument.starts_with(endOfOptions);
}

} // namespace

ToolArguments parseToolArguments(const std::vector<std::string>& arguments) {
    ToolArguments result;
    if (asksForHelp(arguments)) {
        result.help = true;
        return result;
    }
    if (arguments.empty()) {
        throw ToolUsageError("No command given.", generalUsage);
    }
    const CommandShape* shape = findShape(arguments[0]);
    if (shape == nullptr) {
        throw ToolUsageError("Unknown command: " + arguments[0], generalUsage);
    }
    const std::string usage = usageLine(*shape);
    ToolInvocation& invocation = result.invocation;
    invocation.command = shape->command;

    std::vector<const OptionShape*> seen;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == endOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !looksLikeOption(argument)) {
            invocation.operands.push_back(argument);
            continue;
        }
        const OptionShape* option = findOption(*shape, argument);
        if (option == nullptr) {
            throw ToolUsageError("Unknown option for " + std::string(shape->name) + ": " + argument,
                                 usage);
        }
        if (std::ranges::find(seen, option) != seen.end()) {
            throw ToolUsageError("Option given twice: " + argument, usage);
        }
        seen.push_back(option);
        if (option->flag != nullptr) {
            invocation.*(option->flag) = true;
            continue;
        }
        if (i + 1 == arguments.size()) {
            throw ToolUsageError("Option needs a value: " + argument, usage);
        }
        invocation.*(option->value) = arguments[++i];
    }

    const auto given = [&seen](const OptionShape* option) {
        return std::ranges::find(seen, option) != seen.end();
    };
    for (const OptionShape* option : shape->required) {
        if (option != nullptr && !given(option)) {
            throw ToolUsageError("Missing option: " + std::string(option->name), usage);
        }
    }
    if (const auto& [first, second] = shape->oneOf; first != nullptr) {
        if (given(first) == given(second)) {
            throw ToolUsageError("Give one of " + std::string(first->name) + " and " +
                                     std::string(second->name) + ".",
                                 usage);
        }
    }
    const std::size_t operandCount = shape->operand.empty() ? 0 : 1;
    if (invocation.operands.size() != operandCount) {
        throw ToolUsageError(operandCount == 0
                                 ? "This command takes no operand."
                                 : "Expected one " + std::string(shape->operand) + " operand.",
                             usage);
    }
    return result;
}

std::string toolHelpText() {
    std::string text = "Vostrel launcher core on the command line, without a window.\n";
    text += "usage: " + std::string(programName) + " COMMAND [options]\n";
    text += "Exit status: 0 success, 1 refused (the reason is the last line of standard "
            "error), 2 usage error.\n";
    text += "Commands:";
    for (const CommandShape& shape : commandShapes) {
        const std::string line = usageLine(shape).substr(std::string_view("usage: ").size());
        text += "\n  " + line + "\n      " + std::string(shape.summary);
    }
    return text;
}

} // namespace vostrel
