// The console: commands one a line, each answered by its output lines and a last line `ok` or
// `error: REASON`. `#` starts a comment. In a script a command that fails stops the script,
// unless it is written with a leading `-`.
//
// The application adds commands of its own (registerCommand) and gives the store's rows
// (setRowsProvider). Every command runs on the main thread; after each one the main run loop
// handles what became due (without moving a virtual clock).
#pragma once

#include "Platform/base/Value.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct ConsoleCommand {
  std::string line;              // as written, without the leading "-"
  std::string name;              // the first word
  std::vector<std::string> args; // the words after it; quoted parts keep their quotes
  std::string rest;              // the text after the name, trimmed
  bool continueOnError = false;  // written with a leading "-"
};

class ConsoleReply {
public:
  void line(const std::string &text) { lines_.push_back(text); }
  // The command failed; the reason becomes the answer's last line.
  void fail(const std::string &reason) {
    if (error_.empty())
      error_ = reason.empty() ? "failed" : reason;
  }
  bool failed() const { return !error_.empty(); }
  const std::string &error() const { return error_; }
  const std::vector<std::string> &lines() const { return lines_; }
  // Output lines, then "ok" or "error: REASON", each ending in a newline.
  std::string text() const;

private:
  std::vector<std::string> lines_;
  std::string error_;
};

using ConsoleHandler = std::function<void(const ConsoleCommand &, ConsoleReply &)>;
// The rows of a store entity, one line each (attributes as key=value); false with *error
// for an unknown entity.
using ConsoleRowsProvider =
    std::function<bool(const std::string &entity, std::vector<std::string> &rows, std::string &error)>;

class Console {
public:
  // A command of the application's ("alarm" for `alarm add ...`); it replaces a built-in one of
  // the same name.
  static void registerCommand(const std::string &name, ConsoleHandler handler);
  static void unregisterCommand(const std::string &name);
  static void setRowsProvider(ConsoleRowsProvider provider);

  // Splits a line into words: white space separates, double quotes group (escapes inside),
  // quotes stay in the words. nullopt with *error on an unterminated quote.
  static std::optional<std::vector<std::string>> tokenize(const std::string &line,
                                                          std::string *error = nullptr);
  // A line as a command; nullopt for an empty line or a comment.
  static std::optional<ConsoleCommand> parse(const std::string &line, std::string *error = nullptr);
  // "key=value" words: the key and the value text (quotes kept).
  static bool splitKeyValue(const std::string &word, std::string &key, std::string &value);

  // Runs one line; an empty line or comment gives an empty reply.
  ConsoleReply execute(const std::string &line);
  ConsoleReply execute(const ConsoleCommand &command);

  // Reads commands from a script file (echoing each as "> line"); stops at the first failing
  // command not marked "-". Returns 0 when the script ran to its end or quit, 1 when it
  // stopped at an error, 2 when the file cannot be read.
  int runScript(const std::string &path, std::ostream &out);
  // Reads commands from a stream (standard input) until its end or `quit`, turning the main
  // run loop between lines. Returns 0.
  int runInteractive(std::istream &in, std::ostream &out);
  // Runs while the interactive console waits for input and between script commands (the
  // host's window pumps its events there).
  void setIdleHook(std::function<void()> fn) { idle_ = std::move(fn); }
  // Commands run so far (each line executed).
  uint64_t commandsRun() const { return commandsRun_; }
  // Whether `quit` ran (or the application terminated).
  bool quitRequested() const { return quit_; }
  void requestQuit() { quit_ = true; }

private:
  void dispatch(const ConsoleCommand &c, ConsoleReply &r);
  bool quit_ = false;
  uint64_t commandsRun_ = 0;
  std::function<void()> idle_;
  uint64_t logCursor_ = 0; // `until` finds log lines after the last one it matched
  friend struct ConsoleCommands;
};
