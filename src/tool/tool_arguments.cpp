#include "tool/tool_arguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vostrel {

namespace {

constexpr std::string_view programName = "vostrel-tool";
constexpr std::string_view helpOption = "--help";
constexpr std::string_view endOfOptions = "--";
constexpr std::string_view rootOption = "--root";
constexpr std::string_view sha256Option = "--sha256";
constexpr std::string_view versionOption = "--version";

// What one command accepts on the command line, and how --help describes it.
struct CommandShape {
    ToolCommand command;
    std::string_view name;
    bool needsRoot;
    std::string_view operand; // the one operand's placeholder, or empty for none
    bool needsSha256;         // --sha256 HEX, and then also an optional --version V
    std::string_view summary;
};

constexpr std::array<CommandShape, 10> commandShapes{{
    {ToolCommand::Sha256, "sha256", false, "FILE", false,
     "SHA-256 of a file (up to the package limit), as 64 lower-case hex digits"},
    {ToolCommand::Manifest, "manifest", false, "FILE", false,
     "check a release manifest file; print latest and one line per release"},
    {ToolCommand::Package, "package", false, "FILE", true,
     "install a package into a throwaway root exactly as the launcher would; print its version"},
    {ToolCommand::Install, "install", true, "FILE", true,
     "install and select a package file; print version and release directory"},
    {ToolCommand::Check, "check", true, "", false,
     "fetch and check the release manifest of the root's source"},
    {ToolCommand::Download, "download", true, "VERSION", false,
     "download, install and select a release of the root's source"},
    {ToolCommand::Status, "status", true, "", false,
     "print source, selection, current installation and installed releases"},
    {ToolCommand::Select, "select", true, "DIR", false, "select an installed release directory"},
    {ToolCommand::Rollback, "rollback", true, "", false, "select the previous selection again"},
    {ToolCommand::Source, "source", true, "URL", false, "store another release manifest address"},
}};

const std::string generalUsage =
    std::string("usage: ") + std::string(programName) + " COMMAND ... (--help lists the commands)";

std::string usageLine(const CommandShape& shape) {
    std::string line = "usage: " + std::string(programName) + " " + std::string(shape.name);
    if (shape.needsRoot) {
        line += " --root R";
    }
    if (!shape.operand.empty()) {
        line += " " + std::string(shape.operand);
    }
    if (shape.needsSha256) {
        line += " --sha256 HEX [--version V]";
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

// The field an option fills, or nothing when the command does not take it.
std::string* optionTarget(const CommandShape& shape, std::string_view option,
                          ToolInvocation& invocation) {
    if (option == rootOption && shape.needsRoot) {
        return &invocation.root;
    }
    if (option == sha256Option && shape.needsSha256) {
        return &invocation.sha256;
    }
    if (option == versionOption && shape.needsSha256) {
        return &invocation.version;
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

    std::vector<std::string_view> seen;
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
        std::string* target = optionTarget(*shape, argument, invocation);
        if (target == nullptr) {
            throw ToolUsageError("Unknown option for " + std::string(shape->name) + ": " + argument,
                                 usage);
        }
        if (std::ranges::find(seen, argument) != seen.end()) {
            throw ToolUsageError("Option given twice: " + argument, usage);
        }
        if (i + 1 == arguments.size()) {
            throw ToolUsageError("Option needs a value: " + argument, usage);
        }
        seen.push_back(argument);
        *target = arguments[++i];
    }

    const auto given = [&seen](std::string_view option) {
        return std::ranges::find(seen, option) != seen.end();
    };
    if (shape->needsRoot && !given(rootOption)) {
        throw ToolUsageError("Missing option: --root", usage);
    }
    if (shape->needsSha256 && !given(sha256Option)) {
        throw ToolUsageError("Missing option: --sha256", usage);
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
