/*
 * Downloads a single theme object and stores it locally, with one pair of names giving both the
 * object key and the path on disk. The names must be set before a request starts. Both request
 * methods go through fetch, which checks the names and blocks until the reply is in; one then
 * reports to a delegate and the other stays silent. The operation class wraps the silent variant
 * for use on a queue.
 */
#include "Classes/more/themes/ThemeWebManager.h"

#include "Classes/core/CUpdateAlertView.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/net/CloudObjectRequest.h"
#include "Platform/ui/Image.h"

void ThemeWebManager::initWithfileName_savedFolder(const std::string &fileName,
                                                   const std::string &folderName) {
  fileName_ = fileName;
  folderName_ = folderName;
}

std::string ThemeWebManager::objectKey() const {
  return folderName_.empty() ? strFormat("theme/%@", fileName_)
                             : strFormat("theme/%@/%@", folderName_, fileName_);
}

std::string ThemeWebManager::savedPath() const {
  std::string root = ThemeMethods::themeRootDirectory();
  return folderName_.empty() ? root + "/" + fileName_ : root + "/" + folderName_ + "/" + fileName_;
}

// The test is case-sensitive and looks at the last dot only: "a.b.png" is a picture, while "a.PNG"
// and "a.jpg" count as text. It decides both the size limit in fetch and the way the body is
// saved.
bool ThemeWebManager::isPicture() const {
  size_t dot = fileName_.rfind('.');
  return dot != std::string::npos && fileName_.substr(dot + 1) == "png";
}

std::optional<Data> ThemeWebManager::fetch() const {
  // The names come from the theme list: nothing may reach outside the theme folder.
  if (!ThemeMethods::isSafeThemePath(fileName_) ||
      (!folderName_.empty() && !ThemeMethods::isSafeThemePath(folderName_)))
    return std::nullopt;
  auto request = CloudObjectRequest::requestWithBucket_key(CUpdateAlertView::bucketName(), objectKey());
  return request->startSynchronous(isPicture() ? kMaxPictureBytes : kMaxListBytes);
}

void ThemeWebManager::startRequest() {
  std::optional<Data> body = fetch();
  // The pointer refers to the local body and is valid only during this call. An empty body still
  // counts as received here, unlike in startDirectRequest.
  dataDownloadCompleted_withData(body.has_value(), body ? &*body : nullptr);
  Application::shared().setNetworkActivityIndicatorVisible(false);
}

void ThemeWebManager::startDirectRequest() {
  std::optional<Data> body = fetch();
  // An empty body stops here, as saving it as text would replace an earlier list with an empty
  // file.
  if (!body || body->empty())
    return;
  if (isPicture())
    savedToImageFilesWithData(*body);
  else
    savedToTextFileWithData(*body);
}

void ThemeWebManager::dataDownloadCompleted_withData(bool state, const Data *data) {
  auto keep = shared_from_this(); // a delegate may let go of this manager while it is told
  bool received = state && data;
  if (received) {
    if (isPicture())
      savedToImageFilesWithData(*data);
    else
      savedToTextFileWithData(*data);
  }
  if (auto d = webDelegate_.lock())
    d->completeSaveToFliesWithState_fileName(received, fileName_);
}

void ThemeWebManager::createFolder() {
  std::string folder = ThemeMethods::themeRootDirectory() + "/" + folderName_;
  if (!FileManager::fileExists(folder))
    FileManager::createDirectory(folder, false);
}

void ThemeWebManager::savedToImageFilesWithData(const Data &data) {
  if (!folderName_.empty())
    createFolder();
  if (data.empty())
    return;
  // Written again from the decoded picture, so that only a picture lands in the folder.
  auto image = Image::imageWithData(data);
  if (!image)
    return;
  // The atomic write means a reader finds either the earlier picture or the complete new one.
  FileManager::writeDataAtomically(savedPath(), image->pngData());
}

void ThemeWebManager::savedToTextFileWithData(const Data &data) {
  if (!folderName_.empty())
    createFolder();
  std::string text(data.begin(), data.end());
  // Text that is not valid UTF-8 is dropped and an earlier file stays.
  if (!strIsValidUTF8(text))
    return;
  writeTextFileAtomically(savedPath(), text);
}

void ThemeWebOperation::initWithIndex_totalIndex_fileName_folderName_target_selector(
    unsigned index, unsigned total, const std::string &fileName, const std::string &folderName,
    const Ref<Object> &target, const std::string &selector, std::function<void()> callBack) {
  dataIndex_ = index;
  totalDataIndex_ = total;
  fileName_ = fileName;
  folderName_ = folderName;
  callBackTarget_ = target;
  callBackSelector_ = selector;
  callBack_ = std::move(callBack);
}

void ThemeWebOperation::main() {
  auto manager = make<ThemeWebManager>();
  manager->initWithfileName_savedFolder(fileName_, folderName_);
  manager->startDirectRequest();
  // With a total of 5, operations 1 to 4 end here and 5 goes on, even when its own download
  // failed. It does not look at the others, so the callback marks the end of the batch only if the
  // queue runs them one by one in index order.
  if (dataIndex_ != totalDataIndex_ || isCancelled())
    return;
  // The locked reference keeps the target alive until the callback returns.
  if (auto target = callBackTarget_.lock(); target && callBack_)
    callBack_();
}
