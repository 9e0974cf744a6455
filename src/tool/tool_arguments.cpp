/*
 * Turns the raw argument list into a ToolInvocation, guided by the usage words of the matching row
 * in toolCommands(). The same words produce the printed usage and help lines, so a change to a row
 * changes both what is shown and what is accepted. Parsing first looks for a help request, then
 * finds the row, collects options and operands in one pass, and finally checks what was collected
 * against the row in a second pass. Refusals leave as ToolUsageError, with the general usage until
 * the command is known and the command's own line after that.
 */
#include "tool/tool_arguments.h"

#include "tool/tool_commands.h"

#include <algorithm>
#include <string_view>

namespace vostrel {

namespace {

constexpr std::string_view programName = "vostrel-tool";
constexpr std::string_view helpOption = "--help";
constexpr std::string_view endOfOptions = "--";

const std::string generalUsage =
    std::string("usage: ") + std::string(programName) + " COMMAND ... (--help lists the commands)";

std::string usageText(const UsageWord& word) {
    if (word.option == nullptr) {
        return std::string(word.placeholder);
    }
    // A placeholder on the word wins over the option's own, so one option can read differently per
    // command: keyOption shows as "--key FILE" for sign but as "--key RW..." for verify. A flag
    // has neither and shows its bare name.
    const std::string_view placeholder =
        word.placeholder.empty() ? word.option->placeholder : word.placeholder;
    std::string text(word.option->name);
    if (!placeholder.empty()) {
        text += " " + std::string(placeholder);
    }
    return text;
}

bool isOneOf(const UsageWord& word) {
    return word.role == UsageWord::Role::OneOf;
}

// The usage line, made from the command's words: a pair of one-of options is
// bracketed and joined by " | ", as the parser reads them.
std::string usageLine(const ToolCommandRow& command) {
    std::string line = "usage: " + std::string(programName) + " " + std::string(command.name);
    const std::vector<UsageWord>& words = command.usage;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string text = usageText(words[i]);
        if (words[i].role == UsageWord::Role::Optional) {
            line += " [" + text + "]";
        } else if (isOneOf(words[i])) {
            // The increment consumes the second word of the pair, so it is not printed again. For
            // sign this gives " (--serial N | --after OLD.minisig)". A row ending in a lone one-of
            // word would make at() throw std::out_of_range.
            line += " (" + text + " | " + usageText(words.at(++i)) + ")";
        } else {
            line += " " + text;
        }
    }
    return line;
}

// The result points into the static table, so the invocation can keep it after parsing ends. Null
// means that no row has exactly this name.
const ToolCommandRow* findCommand(std::string_view name) {
    for (const ToolCommandRow& command : toolCommands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Runs before any other check, so a help request wins even beside an unknown command or in the
// place of an option's value.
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
const ToolOption* findOption(const ToolCommandRow& command, std::string_view name) {
    for (const UsageWord& word : command.usage) {
        if (word.option != nullptr && word.option->name == name) {
            return word.option;
        }
    }
    return nullptr;
}

bool looksLikeOption(std::string_view argument) {
    // The size test keeps a bare "--" out, and a single dash such as "-" counts as an operand.
    // "--root=R" does look like an option, but no option has that whole name, so it is refused as
    // unknown.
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
    const ToolCommandRow* shape = findCommand(arguments[0]);
    if (shape == nullptr) {
        throw ToolUsageError("Unknown command: " + arguments[0], generalUsage);
    }
    const std::string usage = usageLine(*shape);
    ToolInvocation& invocation = result.invocation;
    invocation.command = shape;

    std::vector<const ToolOption*> seen;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first "--" is dropped; a later one becomes an operand.
        if (!optionsEnded && argument == endOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !looksLikeOption(argument)) {
            invocation.operands.push_back(argument);
            continue;
        }
        const ToolOption* option = findOption(*shape, argument);
        if (option == nullptr) {
            throw ToolUsageError("Unknown option for " + std::string(shape->name) + ": " + argument,
                                 usage);
        }
        // Comparing addresses is enough, because each option is one shared object that every row
        // refers to.
        if (std::ranges::find(seen, option) != seen.end()) {
            throw ToolUsageError("Option given twice: " + argument, usage);
        }
        seen.push_back(option);
        // A flag has a null value member, so it must leave the loop before the value is stored
        // below.
        if (option->flag != nullptr) {
            invocation.*(option->flag) = true;
            continue;
        }
        if (i + 1 == arguments.size()) {
            throw ToolUsageError("Option needs a value: " + argument, usage);
        }
        // The next argument is taken whatever it looks like, so "--key -" stores "-", and the
        // increment keeps it from being read again as an operand.
        invocation.*(option->value) = arguments[++i];
    }

    // Presence is judged by what was seen, not by the field's text, so an option given an empty
    // value still counts as given.
    const auto given = [&seen](const ToolOption* option) {
        return std::ranges::find(seen, option) != seen.end();
    };
    std::size_t operandCount = 0;
    std::string_view operandName;
    const std::vector<UsageWord>& words = shape->usage;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const UsageWord& word = words[i];
        if (word.role == UsageWord::Role::Operand) {
            // Set rather than added up: a row holds at most one operand word.
            operandCount = 1;
            operandName = word.placeholder;
        } else if (word.role == UsageWord::Role::Required && !given(word.option)) {
            throw ToolUsageError("Missing option: " + std::string(word.option->name), usage);
        } else if (isOneOf(word) && i + 1 < words.size() && isOneOf(words[i + 1])) {
            const UsageWord& other = words[i + 1];
            // Equal answers mean both or neither were given, and both cases are refused. With only
            // --serial the answers are true and false, and the pair passes.
            if (given(word.option) == given(other.option)) {
                throw ToolUsageError("Give one of " + std::string(word.option->name) + " and " +
                                         std::string(other.option->name) + ".",
                                     usage);
            }
            ++i;
        }
    }
    // Checked after the options, so a missing option is reported before a wrong operand count.
    // "sha256 a b" fails here with 2 against 1.
    if (invocation.operands.size() != operandCount) {
        throw ToolUsageError(operandCount == 0
                                 ? "This command takes no operand."
                                 : "Expected one " + std::string(operandName) + " operand.",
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
    for (const ToolCommandRow& command : toolCommands()) {
        const std::string line = usageLine(command).substr(std::string_view("usage: ").size());
        text += "\n  " + line + "\n      " + std::string(command.summary);
    }
    return text;
}

} // namespace vostrel
