/*
 * Keeps a subclass's contents and one file in step. Each open, save or re-read is a queued
 * operation: it begins on the main thread, does its file work on a new thread and posts the result
 * back to the main thread, which updates the members and starts the next operation. The members
 * therefore need no lock, but must be touched on the main thread only. Two values steer the rest:
 * known_, the file version last seen, which the poll compares with the disk, and the pair of
 * change counts, which decides between autosaving, reading another version in and marking a
 * conflict.
 */
#include "Platform/cloud/Document.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

Document::~Document() { stopWatching(); }

void Document::initWithFileURL(const std::string &path) {
  fileURL_ = path;
  state_ = Closed;
}

// The dot must come after the last slash: "/a.b/notes" has no type, while "/a/x.tar.gz" gives
// "gz".
std::string Document::fileType() const {
  size_t slash = fileURL_.rfind('/');
  size_t dot = fileURL_.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  return fileURL_.substr(dot + 1);
}

// ---- one file operation at a time ------------------------------------------------------------

void Document::enqueue(std::function<void()> operation) {
  // Whatever runs from here must call operationDone once on every path, failures included;
  // otherwise busy_ stays set and later operations wait forever.
  if (busy_) {
    pending_.push_back(std::move(operation));
    return;
  }
  busy_ = true;
  operation();
}

void Document::operationDone() {
  busy_ = false;
  if (pending_.empty())
    return;
  // Moved out and popped before it runs, since an operation can finish at once (a save without
  // contents) and re-enter this method.
  std::function<void()> next = std::move(pending_.front());
  pending_.pop_front();
  busy_ = true;
  next();
}

void Document::setState(unsigned state, bool post) {
  bool changed = state != state_;
  state_ = state;
  if (changed && post)
    postStateChanged();
}

void Document::postStateChanged() {
  NotificationCenter::defaultCenter().post(kStateChangedNotification, self<Document>());
}

void Document::postRefusal(const cloudfiles::ReadResult &read) {
  if (!read.tooLarge)
    return;
  std::string reason = "it is larger than " + std::to_string(cloudfiles::kMaxDocumentBytes >> 20) + " MiB (" +
                       std::to_string(read.signature.size) + " bytes)";
  NotificationCenter::defaultCenter().post(kVersionRefusedNotification, self<Document>(),
                                           Value::dictionary({{"reason", reason}}));
}

// ---- opening, saving, closing ------------------------------------------------------------------

void Document::openWithCompletionHandler(std::function<void(bool)> completion) {
  // The strong reference, passed from step to step, keeps the document alive until the result has
  // been handled on the main thread.
  Ref<Document> me = self<Document>();
  enqueue([me, completion = std::move(completion)] {
    std::string path = me->fileURL_;
    detachNewThread(
        [me, path, completion] {
          cloudfiles::ReadResult read = cloudfiles::readWhole(path);
          RunLoop::main().post([me, read = std::move(read), completion] {
            me->postRefusal(read);
            std::string error;
            bool ok = read.data && me->loadFromContents_ofType_error(*read.data, me->fileType(), &error);
            if (ok) {
              // Only a successful open touches the version, counts and Closed flag; after a
              // failure they stay as they were.
              me->known_ = read.signature;
              me->changeCount_ = me->savedChangeCount_ = 0;
              me->state_ &= ~unsigned(Closed);
              me->startWatching();
            }
            // Released before the completion runs, so a queued operation may already have started
            // by then.
            me->operationDone();
            if (completion)
              completion(ok);
            if (ok)
              me->postStateChanged();
          });
        },
        "document read");
  });
}

void Document::saveToURL_forSaveOperation_completionHandler(const std::string &url, SaveOperation,
                                                            std::function<void(bool)> completion) {
  Ref<Document> me = self<Document>();
  enqueue([me, url, completion = std::move(completion)] {
    std::string error;
    // Asked for when the save starts, not when it was requested, so a save that waited in the
    // queue writes the contents of that later moment. The call stays on the main thread; only the
    // finished bytes go to the writing thread.
    std::optional<Data> contents = me->contentsForType_error(me->fileType(), &error);
    long snapshot = me->changeCount_;
    if (!contents) {
      me->operationDone();
      if (completion)
        completion(false);
      me->setState(me->state_ | SavingError, true);
      return;
    }
    detachNewThread(
        [me, url, data = std::move(*contents), snapshot, completion] {
          std::string why;
          std::optional<cloudfiles::Signature> written = cloudfiles::writeWhole(url, data, &why);
          RunLoop::main().post([me, url, written, snapshot, completion] {
            if (written) {
              // The document moves to url only once the write succeeded; a failed save leaves its
              // path and known version alone.
              me->fileURL_ = url;
              me->known_ = *written;
              // The count at the time the contents were taken, not the present one. With 5 then
              // and 7 now, two changes are still unsaved and the autosave below picks them up.
              me->savedChangeCount_ = snapshot;
              me->state_ &= ~unsigned(Closed | SavingError | InConflict);
              me->startWatching();
            } else {
              me->state_ |= SavingError;
            }
            me->operationDone();
            if (completion)
              completion(bool(written));
            me->postStateChanged();
            // Changes recorded while the file was written (or before it existed) follow.
            if (written && me->hasUnsavedChanges())
              me->scheduleAutosave();
          });
        },
        "document write");
  });
}

// Only the difference between the counts matters: saved at 3, Done makes 4 and Undone returns to
// 3, so nothing is unsaved. Undoing past the save, to 2, counts as unsaved too.
void Document::updateChangeCount(ChangeKind kind) {
  switch (kind) {
  case ChangeKind::Done:
  case ChangeKind::Redone:
    ++changeCount_;
    break;
  case ChangeKind::Undone:
    --changeCount_;
    break;
  case ChangeKind::Cleared:
    savedChangeCount_ = changeCount_;
    break;
  }
  if (hasUnsavedChanges() && !(state_ & Closed))
    scheduleAutosave();
}

void Document::scheduleAutosave() {
  // One save for a burst of changes: a pending autosave takes the later ones along.
  if (autosavePending_)
    return;
  autosavePending_ = true;
  Ref<Document> me = self<Document>();
  RunLoop::main().performAfter(kAutosaveDelay, me, "autosave", [me] { me->autosave(); });
}

void Document::autosave() {
  // Cleared first, so changes made while the save runs can schedule another. The conditions are
  // tested again because an undo or an explicit save may have settled the changes during the
  // delay.
  autosavePending_ = false;
  if (hasUnsavedChanges() && !(state_ & Closed))
    saveToURL_forSaveOperation_completionHandler(fileURL_, SaveOperation::ForOverwriting, nullptr);
}

// ---- other programs' versions ----------------------------------------------------------------

void Document::startWatching() {
  // An open and every successful save come through here, so a second call must not add a second
  // watcher.
  if (watchId_)
    return;
  // Weak, because the poll holds this function: a strong reference would keep the document from
  // ever being destroyed, and its destructor is what unwatches.
  Weak<Document> weak = self<Document>();
  watchId_ = cloudfiles::watch([weak] {
    if (auto me = weak.lock())
      me->checkFile();
  });
}

void Document::stopWatching() {
  if (!watchId_)
    return;
  cloudfiles::unwatch(watchId_);
  watchId_ = 0;
}

void Document::checkFile() {
  // While an operation runs, the disk may already hold this document's own write with known_ not
  // yet updated, which would look like another program's version.
  if ((state_ & Closed) || busy_)
    return;
  cloudfiles::Signature now = cloudfiles::signatureOf(fileURL_);
  if (now == known_)
    return;
  if (!now.exists) {
    // Removed elsewhere: this document keeps its contents and writes them again when it saves.
    known_ = now;
    return;
  }
  if (hasUnsavedChanges()) {
    // Remembering the version marks the conflict once instead of at every poll; the unsaved
    // changes stay.
    known_ = now;
    setState(state_ | InConflict, true);
    return;
  }
  readOtherVersion();
}

void Document::readOtherVersion() {
  Ref<Document> me = self<Document>();
  enqueue([me] {
    std::string path = me->fileURL_;
    me->state_ |= EditingDisabled;
    detachNewThread(
        [me, path] {
          cloudfiles::ReadResult read = cloudfiles::readWhole(path);
          RunLoop::main().post([me, read = std::move(read)] {
            me->state_ &= ~unsigned(EditingDisabled);
            // A version that cannot be read or taken is skipped: this document keeps its own.
            me->known_ = read.signature;
            me->postRefusal(read);
            std::string error;
            // Checked again because changes may have been recorded while the file was being read,
            // and loading would overwrite them.
            bool taken = read.data && !me->hasUnsavedChanges() &&
                         me->loadFromContents_ofType_error(*read.data, me->fileType(), &error);
            if (taken)
              me->state_ &= ~unsigned(InConflict);
            me->operationDone();
            if (taken)
              me->postStateChanged();
          });
        },
        "document read");
  });
}
