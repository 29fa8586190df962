// A document: the contents of one file, read and written whole by a subclass
// (loadFromContents_ofType_error, contentsForType_error).
//
// The file is read and written on threads of its own, one operation at a time per document;
// completions, the subclass's calls and kStateChangedNotification (object: the document) come
// on the main thread, and every operation is called there. A change recorded with
// updateChangeCount is saved by itself kAutosaveDelay later (a burst of changes, once); one
// recorded before the document has a file is saved when its first save has made it.
//
// An open document watches its file: when another program replaced it, the new contents are
// read in (loadFromContents_ofType_error) and the state change is posted; when that happens
// while this document has unsaved changes, it is marked InConflict instead and its own next
// save replaces the other version (the last whole write wins).
//
// The state change is posted when the document opened, saved, read another program's version
// or was marked InConflict or SavingError.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/cloud/CloudFiles.h"

#include <deque>
#include <functional>
#include <string>

class Document : public Object {
public:
  enum State : unsigned {
    Normal = 0,
    Closed = 1u << 0,
    InConflict = 1u << 1,
    SavingError = 1u << 2,
    EditingDisabled = 1u << 3,
  };
  enum class SaveOperation { ForCreating, ForOverwriting };
  enum class ChangeKind { Done, Undone, Redone, Cleared };

  static constexpr const char *kStateChangedNotification = "DocumentStateChangedNotification";
  // A version of the file that was not read because it is larger than
  // cloudfiles::kMaxDocumentBytes (object: the document; user info "reason").
  static constexpr const char *kVersionRefusedNotification = "DocumentVersionRefusedNotification";
  static constexpr double kAutosaveDelay = 1.0;

  ~Document() override;
  void initWithFileURL(const std::string &path);

  const std::string &fileURL() const { return fileURL_; }
  // The file name's extension.
  std::string fileType() const;
  unsigned documentState() const { return state_; }
  bool hasUnsavedChanges() const { return changeCount_ != savedChangeCount_; }

  // Reads the file; YES when it was read and the subclass took its contents.
  void openWithCompletionHandler(std::function<void(bool)> completion);
  // Writes the subclass's contents to url (made or replaced whatever the operation; the
  // operation is the caller's intent) and from then on the document is open at url.
  void saveToURL_forSaveOperation_completionHandler(const std::string &url, SaveOperation operation,
                                                    std::function<void(bool)> completion);
  // Done and Redone record a change (saved kAutosaveDelay later), Undone takes one back,
  // Cleared forgets them.
  void updateChangeCount(ChangeKind kind);

  // The subclass: take the contents read from the file; NO with a reason when they cannot be.
  virtual bool loadFromContents_ofType_error(const Data &contents, const std::string &typeName,
                                             std::string *error) = 0;
  // The subclass: the contents to write; nothing with a reason when there are none.
  virtual std::optional<Data> contentsForType_error(const std::string &typeName, std::string *error) = 0;

private:
  void enqueue(std::function<void()> operation);
  void operationDone();
  void setState(unsigned state, bool post);
  void postStateChanged();
  // Tells of a version refused for its size.
  void postRefusal(const cloudfiles::ReadResult &read);
  void startWatching();
  void stopWatching();
  void checkFile();
  void readOtherVersion();
  void scheduleAutosave();
  void autosave();

  std::string fileURL_;
  unsigned state_ = Closed;
  long changeCount_ = 0;
  long savedChangeCount_ = 0;
  cloudfiles::Signature known_;
  int watchId_ = 0;
  bool busy_ = false;
  bool autosavePending_ = false;
  std::deque<std::function<void()>> pending_;
};
