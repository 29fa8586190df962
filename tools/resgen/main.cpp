// resgen: makes the application bundle from Resources/.
//
//   resgen --resources DIR --bundle DIR [--stamp FILE]
//
// Copies the resource files, draws the bundle's pictures, and packs every theme found under
// Resources/themes/<id>/ (portrait/datalist.txt and landscape/datalist.txt) with the pictures its
// lists name: the built-in theme_01 becomes <bundle>/theme/theme_01.zip, and every theme lies in
// the bundle's cloud-object folder as objects/larkwave/theme/<id>.zip with its preview pictures
// (theme/images/<id>.png) and the theme list (theme/themeList.txt). The first-run data (the alarm
// sounds, the channel catalogue from Resources/channels/ and the download overlay's pictures) is
// made by DataPack.cpp. Files are rewritten only when
// their bytes change, so a rerun leaves untouched outputs alone.
#include "Artwork.h"
#include "ChannelArt.h"
#include "DataPack.h"
#include "MainScreenArt.h"
#include "MoreArt.h"
#include "RadioArt.h"
#include "RingingArt.h"
#include "SettingsArt.h"
#include "Sounds.h"
#include "ZipPack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int written = 0, unchanged = 0;

Bytes readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool sameContent(const fs::path &path, const Bytes &data) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != data.size())
    return false;
  return readFile(path) == data;
}

void writeIfChanged(const fs::path &path, const Bytes &data) {
  if (sameContent(path, data)) {
    ++unchanged;
    return;
  }
  fs::create_directories(path.parent_path());
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out)
      throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
  ++written;
}

void copyResources(const fs::path &resources, const fs::path &bundle) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(resources); it != fs::recursive_directory_iterator();
       ++it) {
    fs::path rel = fs::relative(it->path(), resources);
    // Theme and page sources are packed and the channel table is made into the catalogue, not
    // copied.
    if (it->is_directory() && (rel == "themes" || rel == "channels" || rel == "pages")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files.push_back(rel);
  }
  std::sort(files.begin(), files.end());
  for (const fs::path &rel : files)
    writeIfChanged(bundle / rel, readFile(resources / rel));
}

std::string textOf(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Packs one theme; answers the archive's bytes and adds its preview pictures to previews.
Bytes packTheme(const fs::path &themeDir, const std::string &id, const fs::path &scratch,
                std::vector<Picture> &previews) {
  std::vector<ZipItem> items;
  std::set<std::string> folders;
  auto addFolders = [&](const std::string &path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string folder = path.substr(0, slash + 1);
      if (folders.insert(folder).second)
        items.push_back({folder, {}});
    }
  };
  for (const char *orientation : {"portrait", "landscape"}) {
    fs::path listPath = themeDir / orientation / "datalist.txt";
    std::string text = textOf(readFile(listPath));
    std::vector<LayoutLine> list = parseLayout(text, listPath.string());
    for (const LayoutLine &l : list)
      if (l.image.rfind(id + "/", 0) != 0)
        throw std::runtime_error(listPath.string() + ": image " + l.image + " lies outside " + id + "/");
    // The list is stored without a line break after its last line.
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    std::string name = id + "/" + orientation + "/datalist.txt";
    addFolders(name);
    items.push_back({name, bytesOf(text)});
    std::vector<Picture> pictures;
    bool landscape = std::string(orientation) == "landscape";
    drawThemePictures(id, landscape, list, pictures);
    if (!landscape)
      drawThemePreview(id, list, pictures, 120, "theme/images/" + id, previews);
    for (Picture &pic : pictures) {
      addFolders(pic.path);
      items.push_back({pic.path, std::move(pic.png)});
    }
  }
  fs::create_directories(scratch);
  fs::path temp = scratch / (id + ".zip.tmp");
  writeZip(temp.string(), items);
  Bytes zip = readFile(temp);
  fs::remove(temp);
  return zip;
}

} // namespace

int main(int argc, char **argv) {
  fs::path resources, bundle, stamp;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--resources")
      resources = argv[i + 1];
    else if (opt == "--bundle")
      bundle = argv[i + 1];
    else if (opt == "--stamp")
      stamp = argv[i + 1];
  }
  if (resources.empty() || bundle.empty()) {
    std::cerr << "usage: resgen --resources DIR --bundle DIR [--stamp FILE]\n";
    return 2;
  }
  try {
    if (!fs::is_directory(resources))
      throw std::runtime_error("no resource folder " + resources.string());
    fs::create_directories(bundle);
    copyResources(resources, bundle);

    std::vector<Picture> pictures;
    drawBundlePictures(pictures);
    drawRadioPictures(pictures);
    drawMainScreenPictures(pictures);
    drawRingingPictures(pictures);
    drawSettingsPictures(pictures);
    drawChannelPictures(pictures);
    drawMorePictures(pictures);
    for (const Picture &pic : pictures)
      writeIfChanged(bundle / pic.path, pic.png);

    makeBundleSounds(bundle / ".resgen",
                     [&](const fs::path &rel, const Bytes &data) { writeIfChanged(bundle / rel, data); });

    makeFirstRunData(resources, bundle, bundle / ".resgen",
                     [&](const fs::path &rel, const Bytes &data) { writeIfChanged(bundle / rel, data); });

    // The first packs of the notice and recommended-app pages: <bundle>/<name>.zip of every
    // folder in pages/, holding that folder's contents.
    fs::path pages = resources / "pages";
    if (fs::is_directory(pages)) {
      for (const auto &pack : fs::directory_iterator(pages)) {
        if (!pack.is_directory())
          continue;
        std::vector<fs::path> entries;
        for (const auto &e : fs::recursive_directory_iterator(pack.path()))
          entries.push_back(fs::relative(e.path(), pack.path()));
        std::sort(entries.begin(), entries.end());
        std::vector<ZipItem> items;
        for (const fs::path &rel : entries) {
          if (fs::is_directory(pack.path() / rel))
            items.push_back({rel.generic_string() + "/", {}});
          else
            items.push_back({rel.generic_string(), readFile(pack.path() / rel)});
        }
        std::string name = pack.path().filename().string();
        fs::create_directories(bundle / ".resgen");
        fs::path temp = bundle / ".resgen" / (name + ".zip.tmp");
        writeZip(temp.string(), items);
        writeIfChanged(bundle / (name + ".zip"), readFile(temp));
        fs::remove(temp);
      }
    }

    fs::path objects = bundle / "objects" / "larkwave";
    fs::create_directories(objects);
    fs::path themes = resources / "themes";
    if (fs::is_directory(themes)) {
      std::vector<fs::path> dirs;
      for (const auto &e : fs::directory_iterator(themes))
        if (e.is_directory())
          dirs.push_back(e.path());
      std::sort(dirs.begin(), dirs.end());
      // The theme list of the cloud object folder names every theme with version 1 of its
      // preview pictures.
      std::string themeList;
      for (const fs::path &dir : dirs) {
        std::string id = dir.filename().string();
        std::vector<Picture> previews;
        Bytes zip = packTheme(dir, id, bundle / ".resgen", previews);
        if (id == "theme_01")
          writeIfChanged(bundle / "theme" / (id + ".zip"), zip);
        writeIfChanged(objects / "theme" / (id + ".zip"), zip);
        for (const Picture &pic : previews)
          writeIfChanged(objects / pic.path, pic.png);
        themeList += (themeList.empty() ? "" : "\n") + id + "\t1";
      }
      writeIfChanged(objects / "theme" / "themeList.txt", bytesOf(themeList));
    }
    fs::remove_all(bundle / ".resgen");
    if (!stamp.empty()) {
      std::ofstream out(stamp, std::ios::trunc);
      out << "bundle made\n";
    }
    std::cout << "resgen: " << written << " written, " << unchanged << " unchanged\n";
  } catch (const std::exception &e) {
    std::cerr << "resgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
