/*
 * Unpacks a zip through unzipFileAtPath and turns its failure reason into a log line and a plain
 * false.
 */
#include "XRProjectSetting/Components/OpenSourceMethods.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "XRProjectSetting/Components/Unzip.h"

bool OpenSourceMethods::unCompressedWithPath_unDirPath(const std::string &zipPath,
                                                       const std::string &destDir) {
  bool isDirectory = false;
  if (!FileManager::fileExists(zipPath, &isDirectory) || isDirectory)
    return false;
  UnzipFailure why = UnzipFailure::None;
  if (unzipFileAtPath(zipPath, destDir, true, &why))
    return true;
  // The file can disappear after the check above, and that stays as quiet as a missing file.
  if (why == UnzipFailure::Missing)
    return false;
  // Every other reason, an unsafe entry or an oversized archive included, is logged with the
  // destination.
  if (why == UnzipFailure::OpenFailed)
    Log::line(strFormat("Failure To Open Archive: %@", zipPath));
  else
    Log::line(strFormat("Failure To Unzip Archive to :%@", destDir));
  return false;
}
