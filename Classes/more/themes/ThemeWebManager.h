// One theme object of the cloud object store ("theme/<file>" or "theme/<folder>/<file>" in the
// store's bucket) fetched synchronously and saved under the same path below the theme root:
// pictures (".png") decoded and written again as PNG, anything else as UTF-8 text.
// ThemeWebOperation runs one such fetch on an operation queue; the last one of a batch calls
// back.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/OperationQueue.h"
#include "Platform/base/Value.h"

#include <functional>
#include <optional>
#include <string>

class ThemeWebManagerDelegate {
public:
  virtual ~ThemeWebManagerDelegate() = default;
  // state: the object's body was received (a failed save is not reported).
  virtual void completeSaveToFliesWithState_fileName(bool state, const std::string &fileName) = 0;
};

class ThemeWebManager : public Object {
public:
  // The most bytes taken for the theme list and for one picture; a longer reply fails.
  static constexpr uint64_t kMaxListBytes = 256 * 1024;
  static constexpr uint64_t kMaxPictureBytes = 8 * 1024 * 1024;

  // folderName "" means none.
  void initWithfileName_savedFolder(const std::string &fileName, const std::string &folderName);

  // Fetches the object (the calling thread waits) and reports to the delegate.
  void startRequest();
  // Fetches the object and saves a non-empty body; reports to no one, and a failure leaves an
  // earlier file in place.
  void startDirectRequest();
  // Saves the data when the state is YES and there is data, then tells the delegate.
  void dataDownloadCompleted_withData(bool state, const Data *data);
  void savedToImageFilesWithData(const Data &data);
  void savedToTextFileWithData(const Data &data);
  // Makes <theme root>/<folder> when it is missing (without parent folders).
  void createFolder();

  // "theme/<folder>/<file>", or "theme/<file>" without a folder.
  std::string objectKey() const;
  // Where the object is saved: <theme root>/<folder>/<file> or <theme root>/<file>.
  std::string savedPath() const;

  const std::string &fileName() const { return fileName_; }
  const std::string &folderName() const { return folderName_; }
  Ref<ThemeWebManagerDelegate> webDelegate() const { return webDelegate_.lock(); }
  void setWebDelegate(const Ref<ThemeWebManagerDelegate> &d) { webDelegate_ = d; }

private:
  // The object's body, or nothing when the request failed.
  std::optional<Data> fetch() const;
  bool isPicture() const;
  std::string fileName_, folderName_;
  Weak<ThemeWebManagerDelegate> webDelegate_;
};

// One picture fetch of a batch. The operation whose dataIndex equals totalDataIndex performs the
// callback on its own thread once its fetch has ended, while the target lives.
class ThemeWebOperation : public Operation {
public:
  void initWithIndex_totalIndex_fileName_folderName_target_selector(
      unsigned index, unsigned total, const std::string &fileName, const std::string &folderName,
      const Ref<Object> &target, const std::string &selector, std::function<void()> callBack);
  void main() override;

  unsigned dataIndex() const { return dataIndex_; }
  unsigned totalDataIndex() const { return totalDataIndex_; }
  const std::string &fileName() const { return fileName_; }
  const std::string &folderName() const { return folderName_; }
  const std::string &callBackSelector() const { return callBackSelector_; }

private:
  unsigned dataIndex_ = 0, totalDataIndex_ = 0;
  std::string fileName_, folderName_;
  // Not kept alive by the operation: a manager that lets go of its queue ends the batch.
  Weak<Object> callBackTarget_;
  std::string callBackSelector_;
  std::function<void()> callBack_;
};
