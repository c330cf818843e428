// The headless driver: mounts an image (or takes a plain volume file), lists
// its sources, runs a scan through the same core calls the windows use, and
// prints what was found; optionally writes every found file's data.
//
//   scan-report IMAGE --list
//   scan-report IMAGE --volume N --mode quick|deleted|advance|raw [--extract DIR]
//     (a scan that could not be made, a volume the engine refused among
//     others, exits 1)
//     (DIR may be ftp://user:password@host:port/folder: the files go to that
//     FTP server; a folder after "//" is taken from the server's root; an
//     address that does not parse ends the run with exit code 2)
//   scan-report VOLUME.img --raw-volume ntfs|fat|exfat --mode ... [--extract DIR]
// Raw Recovery carves the types selected in the preset signature file, or in
// the file given with --types FILE.
//   scan-report IMAGE --volume N --mode M --save-scan FILE   (saves the scan after listing it;
//     a scan that cannot be saved, its image path too long for the file among
//     others, writes no file, prints "Can't open file FILE" and why, and exits 1)
//   scan-report --resume FILE [--extract DIR]   (lists, and extracts, from a saved scan
//     without scanning the volume again; the same output)
//   scan-report IMAGE --dump FIRST COUNT
//   scan-report IMAGE --lost quick|deep (with --list, or --volume N --mode ...)
//     searches the disk for lost volumes first (deep: the whole disk, $MFT
//     records and FAT folders too); they are appended to the list
// After a scan (or --resume), instead of every item:
//   --mask "MASKS" [--min-size N] [--max-size N] [--after YYYY-MM-DD] [--before YYYY-MM-DD]
//     the rows of the filtered tree the file mask builds (sizes in bytes,
//     dates of the modified time, both ends included)
//   --find NAMES [--min-size N | --max-size N] [--after YYYY-MM-DD] [--before YYYY-MM-DD]
//     the matches of a search over the classic tree in the order F3 shows them
//   --times: each row carries the item's modified and created times
//     ("YYYY-MM-DD HH:MM:SS" as the volume keeps them, "-" for none) before its path
//   --places: each row carries where the item begins (a carved file's first
//     cluster, or sector, of the volume) before its times and path

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CORVANApp.h"
#include "app/Jobs.h"
#include "core/HeadlessHost.h"
#include "core/StringIds.h"
#include "core/StringTable.h"
#include "console/FileMask.h"
#include "console/FindCriteria.h"
#include "console/FoundItemStore.h"
#include "console/ItemTexts.h"
#include "console/SavedScanItems.h"
#include "platform/TextConv.h"
#include "scan/CThreadForSearchVolume.h"
#include "scan/ProgramEngines.h"
#include "core/RecoveryMode.h"
#include "scan/ScanInfoJobs.h"
#include "scan/ScanWorker.h"
#include "save/CThreadForSavingFiles.h"
#include "save/FoundItemStoreWalk.h"
#include "save/FtpSettings.h"
#include "sources/FatBootSector.h"
#include "sources/FileSectorSource.h"
#include "app/SourceSetup.h"

namespace fs = std::filesystem;
using namespace corvan;

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  scan-report IMAGE --list\n"
               "  scan-report IMAGE --volume N --mode quick|deleted|advance|raw [--extract DIR]\n"
               "  scan-report VOLUME.img --raw-volume ntfs|fat|exfat --mode ... [--extract DIR]\n"
               "  (--mode raw carves the selected types of --types FILE, by default the preset file)\n"
               "  scan-report IMAGE --volume N --mode M --save-scan FILE\n"
               "  scan-report --resume FILE [--extract DIR]\n"
               "  scan-report IMAGE --dump FIRST COUNT\n"
               "  scan-report IMAGE --lost quick|deep [--list | --volume N --mode ...]\n"
               "  after a scan or --resume, to list only some items:\n"
               "    --mask \"*.EXT;...\" [--min-size N] [--max-size N] [--after YYYY-MM-DD] [--before YYYY-MM-DD]\n"
               "    --find NAMES [--min-size N | --max-size N] [--after YYYY-MM-DD] [--before YYYY-MM-DD]\n"
               "  --times: rows carry the modified and created times before the path\n"
               "  --places: rows carry where the item begins before the times and path\n";
  return 2;
}

// Which items a listing prints: all of them, the filtered tree a file mask
// builds, or the matches of a search.
struct Selection {
  std::optional<std::u16string> mask, find;
  std::optional<std::uint64_t> minSize, maxSize;
  std::optional<DayDate> after, before;
  bool times = false;
  bool places = false;

  bool Any() const { return mask || find; }
  // Takes the option at argv[i] (and its value) when it is one of these.
  // 1 taken, 0 not one of these, -1 a bad value.
  int Take(int argc, char** argv, int& i) {
    const std::string a = argv[i];
    if (a == "--times" || a == "--places") {
      (a == "--times" ? times : places) = true;
      return 1;
    }
    if (a != "--mask" && a != "--find" && a != "--min-size" && a != "--max-size" && a != "--after" &&
        a != "--before")
      return 0;
    if (i + 1 >= argc) return -1;
    const std::string v = argv[++i];
    if (a == "--mask" || a == "--find") {
      (a == "--mask" ? mask : find) = Utf8ToUtf16(v);
      return 1;
    }
    if (a == "--min-size" || a == "--max-size") {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end) return -1;
      (a == "--min-size" ? minSize : maxSize) = n;
      return 1;
    }
    DayDate d;
    if (std::sscanf(v.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day) != 3 || d.month < 1 || d.day < 1 ||
        !std::chrono::year_month_day{std::chrono::year{d.year}, std::chrono::month{static_cast<unsigned>(d.month)},
                                     std::chrono::day{static_cast<unsigned>(d.day)}}
             .ok())
      return -1;
    (a == "--after" ? after : before) = d;
    return 1;
  }
  bool Valid() const {
    if (mask && find) return false;
    if (!Any()) return !minSize && !maxSize && !after && !before;
    // The find dialog takes one size limit.
    return !(find && minSize && maxSize);
  }
};

// The ends of a date range where only one was given.
constexpr DayDate kEarliest{1, 1, 1601}, kLatest{31, 12, 9999};

// The rows to print, in the order they are printed.
std::vector<FoundItemHandle> SelectedItems(FoundItemStore& store, const Selection& sel, StampKind stamps) {
  std::vector<FoundItemHandle> rows;
  if (sel.mask) {
    MaskCriteria c;
    c.m_maskPatterns = SplitMaskPatterns(*sel.mask);
    c.m_bMaskSizeMin = sel.minSize.has_value();
    c.m_nMaskSizeMin = sel.minSize.value_or(0);
    c.m_bMaskSizeMax = sel.maxSize.has_value();
    c.m_nMaskSizeMax = sel.maxSize.value_or(0);
    if (sel.after || sel.before) {
      c.m_bMaskByModified = true;
      c.m_bMaskBetween = true;
      c.m_dtMaskFrom = sel.after.value_or(kEarliest);
      c.m_dtMaskTo = sel.before.value_or(kLatest);
    }
    std::atomic<std::uint32_t> abort{0};
    const MaskResults r = ApplyFileMask(store, c, stamps, TodayUtc(), abort);
    std::cerr << MaskProgressText(r) << "\n";
    for (FoundItemHandle h = 1; h < store.Count(); ++h)
      if (ViewByte(store.Record(h)) & kPassedMask) rows.push_back(h);
    return rows;
  }
  if (sel.find) {
    FindSearch search;
    FindCriteria& c = search.criteria;
    c.m_bDeleted = c.m_bExisting = true;
    c.SetNames(*sel.find);
    if (sel.minSize || sel.maxSize) {
      c.m_bSize = true;
      c.m_strSizeKind = LoadString(sel.minSize ? 363 : 364);
      c.m_nSizeBytes = sel.minSize ? *sel.minSize : *sel.maxSize;
    }
    if (sel.after || sel.before) {
      const DayDate from = sel.after.value_or(kEarliest), to = sel.before.value_or(kLatest);
      c.m_bDate = c.m_bModified = c.m_bBetween = true;
      c.m_nFromYear = from.year, c.m_nFromMonth = from.month, c.m_nFromDay = from.day;
      c.m_nToYear = to.year, c.m_nToMonth = to.month, c.m_nToDay = to.day;
    }
    bool active = false;
    FindView view{.store = store, .view = kViewClassic, .stamps = stamps, .today = TodayUtc(), .prompt = nullptr,
                  .active = &active, .show = [&](FoundItemHandle h) { rows.push_back(h); }};
    // The first match, then F3 until the search runs out; each item is
    // shown once at most, so a walk that shows more does not end.
    for (bool more = search.Start(view); more; more = search.FindNext(view)) {
      if (rows.size() > store.Count()) {
        std::cerr << "the search walk did not end\n";
        std::exit(1);
      }
    }
    return rows;
  }
  for (FoundItemHandle h = 1; h < store.Count(); ++h) rows.push_back(h);
  return rows;
}

// Message boxes go to standard error; questions get the answer that changes nothing.
class ConsolePrompt final : public Prompt {
 public:
  int MessageBox(const std::string& text, unsigned picture, unsigned type) override {
    std::cerr << text << "\n";
    return unattended_.MessageBox(text, picture, type);
  }

 private:
  UnattendedPrompt unattended_;
};

std::optional<std::uint32_t> ModeFromText(const std::string& m) {
  if (m == "quick") return kModeQuick;
  if (m == "deleted") return kModeDeleted;
  if (m == "advance") return kModeAdvance;
  if (m == "raw") return kModeRaw;
  return std::nullopt;
}

bool IsViewFolder(const FoundItemInfo& r) {
  // Folders of the file-type view carry their category in the view byte.
  const int group = r.extra[4] & 0x0F;
  return r.IsFolder() && group >= 2 && group <= 11;
}

// Sets the selected source up as one volume of `fs` starting at sector 0 of
// the mounted file.
bool SelectPlainVolume(CORVANApp& app, const std::string& fsName, std::uint64_t sectors) {
  auto record = std::make_unique<SourceRecord>();
  record->kind = kSourceVolume;
  record->index = 1;
  record->partition = std::make_unique<PartitionRecord>();
  PartitionRecord& p = *record->partition;
  p.startSector = 0;
  p.sectorCount = sectors;
  // A volume of an image file, not of a diskette drive: no drive number,
  // as the partition walk gives its volumes.
  p.diskNumber = kNoDiskNumber;
  p.endSector = sectors ? sectors - 1 : 0;
  p.name = u"Volume";
  if (fsName == "ntfs") {
    p.fileSystemKind = kFsNtfs;
    p.fileSystemText = u"NTFS";
  } else if (fsName == "exfat") {
    p.fileSystemKind = kFsExFat;
    p.fileSystemText = u"exFAT";
  } else if (fsName == "fat") {
    std::uint8_t boot[512];
    FatBootInfo info{};
    if (app.m_pDisk->ReadSectors(0, boot, 512) && ParseFatBootSector(info, boot)) {
      p.fileSystemKind = info.kind;
      p.fileSystemText = info.kind == kFsFat32 ? u"FAT32" : u"FAT";
      p.fatSize = info.fatSize;
      p.reservedSectors = info.reservedSectors;
      p.rootDirSectors = info.rootDirSectors;
      p.sectorsPerCluster = info.sectorsPerCluster;
      p.rootCluster = info.rootCluster;
    } else {
      // A damaged boot sector leaves the layout to the engine, as it does
      // for a volume of a container.
      p.fileSystemKind = kFsFat32;
      p.fileSystemText = u"FAT32";
    }
  } else {
    return false;
  }
  app.m_sourceList.m_nDiskSectors = sectors;
  app.m_sourceList.AppendSource(std::move(record));
  return SelectSource(app, 1) != nullptr;
}

// The value of --extract: a local folder, or an ftp:// address, which must
// be one (a malformed address is not a folder named "ftp:").
bool TakeExtract(const std::string& text, std::optional<fs::path>& extract) {
  const bool ftp = text.size() >= 4 && (text[0] | 0x20) == 'f' && (text[1] | 0x20) == 't' &&
                   (text[2] | 0x20) == 'p' && text[3] == ':';
  if (ftp && !FtpSettingsFromUrl(text)) {
    std::cerr << "not an ftp://user:password@host:port/folder address: " << text << "\n";
    return false;
  }
  extract = fs::path(text);
  return true;
}

std::string StampText(std::uint64_t stamp, StampKind kind) {
  const std::optional<CivilTime> t = DecodeItemTime(stamp, kind);
  if (!t) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
                t->second);
  return text;
}

// Prints every found folder and file (with `places`, where each begins; with
// `stamps`, their times too), and
// with `extract` saves every file through the saving thread; 1 when a file
// did not come out whole.
int ListAndExtract(FoundItemStore& store, HeadlessHost& host, const ScanSession& session,
                   const std::optional<fs::path>& extract, std::chrono::steady_clock::time_point started,
                   const std::vector<FoundItemHandle>& rows, std::optional<StampKind> stamps, bool places) {
  std::size_t files = 0, folders = 0, failed = 0;
  bool saveFailed = false;
  for (FoundItemHandle h : rows) {
    const StoredItem item = store.Item(h);
    if (IsViewFolder(item.record)) continue;
    const bool folder = item.record.IsFolder();
    const std::u16string path = store.PathOf(h);
    std::cout << (folder ? "dir" : "file") << '\t' << (item.record.IsDeleted() ? "deleted" : "live") << '\t'
              << (folder ? 0 : item.record.size) << '\t';
    if (places) std::cout << item.record.location << '\t';
    if (stamps)
      std::cout << StampText(item.record.modifiedTime, *stamps) << '\t'
                << StampText(item.record.creationTime, *stamps) << '\t';
    std::cout << Utf16ToUtf8(path) << '\n';
    folder ? ++folders : ++files;
  }
  if (extract) {
    // Every file under the root, live and deleted, through the saving thread.
    FoundItemStoreWalk walk(store);
    UnattendedSaveDecisions decisions;
    SaveJob saveJob(host);
    saveJob.UseEngineOf(session);
    SaveRequest& request = saveJob.request;
    request.m_szDest = *extract;
    // --extract ftp://user:password@host:port/folder saves to that server
    // through the same saving thread.
    if (const auto ftp = FtpSettingsFromUrl(extract->string())) {
      request.m_nDestKind = 1;
      request.m_ftp = *ftp;
      request.m_szDest = ftp->remoteFolder;
    }
    request.m_nSelectMode = 1;
    request.m_nWhichFiles = 1;
    request.m_nFileCount = static_cast<std::uint32_t>(files);
    CThreadForSavingFiles saver(std::move(saveJob), walk, decisions);
    saver.Run();
    const SaveJobResult& saved = saver.Result();
    failed = files - saved.recovered;
    saveFailed = saved.failedJob;
    if (saved.failedJob) std::cerr << saved.failure << "\n";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cerr << files << " file(s), " << folders << " folder(s)";
  if (extract) std::cerr << ", " << failed << " not extracted whole";
  std::cerr << " in " << seconds << " s\n";
  // Checks outside the test suite see a save that failed or files that did
  // not come out whole.
  return saveFailed || failed != 0 ? 1 : 0;
}


// Lists (and extracts) the items of a saved scan: the image is mounted
// again from the path and type the file keeps, the engine restored, and
// nothing of the volume is scanned.
int Resume(int argc, char** argv, std::chrono::steady_clock::time_point started) {
  const fs::path file = argv[2];
  std::optional<fs::path> extract;
  Selection selection;
  for (int i = 3; i < argc; ++i) {
    if (const int taken = selection.Take(argc, argv, i)) {
      if (taken < 0) return Usage();
    } else if (std::string(argv[i]) == "--extract" && i + 1 < argc) {
      if (!TakeExtract(argv[++i], extract)) return 2;
    } else {
      return Usage();
    }
  }
  if (!selection.Valid()) return Usage();
  CORVANApp app;
  ConsolePrompt prompt;
  app.m_pPrompt = &prompt;
  FoundItemStore store;
  HeadlessHost host(&store, nullptr);
  host.SetPrompt(&prompt);
  host.SetRecoveryMode(kModeScanNow);
  ScanLoadRequest request{.host = host,
                          .mount = [&](const fs::path& image, std::uint8_t type) -> std::shared_ptr<SectorSource> {
                            if (type == 0) {
                              // A plain volume file, as --raw-volume scans it.
                              auto plain = std::make_shared<FileSectorSource>(image);
                              return plain->IsOpen() ? plain : nullptr;
                            }
                            const MountOutcome mounted = MountAndListSources(app, type, image);
                            return mounted.mounted ? app.m_pDisk : nullptr;
                          }};
  ScanLoadResult loaded = LoadVolumeScan(file, request);
  if (!loaded.ok) return 1;  // the prompt printed why
  ScanSession session;
  session.Hold(loaded.engineKind, std::move(loaded.engine));
  const StampKind stamps = StampKindOf(loaded.engineKind);
  const std::vector<FoundItemHandle> rows = SelectedItems(store, selection, stamps);
  return ListAndExtract(store, host, session, extract, started, rows,
                        selection.times ? std::optional(stamps) : std::nullopt, selection.places);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const auto started = std::chrono::steady_clock::now();
  if (std::string(argv[1]) == "--resume") return Resume(argc, argv, started);
  const fs::path image = argv[1];
  std::string mode, rawVolume, lost;
  std::optional<fs::path> extract, saveScan;
  fs::path typesFile = CORVAN_PRESET_TYPES;
  std::optional<long> volume;
  bool list = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> dump;
  Selection selection;
  for (int i = 2; i < argc; ++i) {
    if (const int taken = selection.Take(argc, argv, i)) {
      if (taken < 0) return Usage();
      continue;
    }
    const std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--list") {
      list = true;
    } else if (a == "--volume") {
      auto v = next();
      if (!v) return Usage();
      volume = std::strtol(v->c_str(), nullptr, 10);
    } else if (a == "--mode") {
      auto v = next();
      if (!v) return Usage();
      mode = *v;
    } else if (a == "--lost") {
      auto v = next();
      if (!v || (*v != "quick" && *v != "deep")) return Usage();
      lost = *v;
    } else if (a == "--raw-volume") {
      auto v = next();
      if (!v) return Usage();
      rawVolume = *v;
    } else if (a == "--save-scan") {
      auto v = next();
      if (!v) return Usage();
      saveScan = fs::path(*v);
    } else if (a == "--types") {
      auto v = next();
      if (!v) return Usage();
      typesFile = fs::path(*v);
    } else if (a == "--extract") {
      auto v = next();
      if (!v) return Usage();
      if (!TakeExtract(*v, extract)) return 2;
    } else if (a == "--dump") {
      auto f = next(), c = next();
      if (!f || !c) return Usage();
      dump = {std::strtoull(f->c_str(), nullptr, 10), std::strtoull(c->c_str(), nullptr, 10)};
    } else {
      return Usage();
    }
  }

  CORVANApp app;
  app.InitState();
  ConsolePrompt prompt;
  app.m_pPrompt = &prompt;

  if (!rawVolume.empty()) {
    auto source = std::make_shared<FileSectorSource>(image);
    if (!source->IsOpen()) {
      std::cerr << LoadString(592) << "\n";
      return 1;
    }
    app.m_pDisk = source;
    if (!SelectPlainVolume(app, rawVolume, source->SectorCount())) return Usage();
  } else {
    const std::uint32_t type = ImageTypeForPath(image);
    if (type == 0) {
      std::cerr << "unknown image type (expected .vmdk, .vdi or .vhd): " << image << "\n";
      return 1;
    }
    const MountOutcome mounted = MountAndListSources(app, type, image);
    if (mounted.messageId) std::cerr << LoadString(mounted.messageId) << "\n";
    if (!mounted.mounted) return 1;
  }

  if (!lost.empty()) {
    if (!rawVolume.empty() || !SelectSource(app, 0)) return Usage();
    // The search as the program runs it on the mounted disk.
    CThreadForSearchVolume search(MakeLostVolumeJob(app, CurrentSelection(app), nullptr, lost == "deep", false));
    search.Run();
    std::cerr << app.m_nFoundVolumeCount << " lost volume(s) found\n";
    app.m_sourceList.m_pSelectedSource = nullptr;
  }

  if (list) {
    for (const auto& r : app.m_sourceList.m_sources) {
      std::uint64_t start = 0, count = 0;
      std::string fsText, name;
      if (r->partition) {
        start = r->partition->startSector;
        count = r->partition->sectorCount;
        fsText = Utf16ToUtf8(r->partition->fileSystemText);
        name = Utf16ToUtf8(r->partition->name);
      } else if (r->disk) {
        count = r->disk->sectorCount;
        name = Utf16ToUtf8(r->disk->nameText);
      }
      std::cout << r->index << '\t' << int(r->kind) << '\t' << fsText << '\t' << start << '\t' << count << '\t'
                << name << '\n';
    }
    return 0;
  }

  if (dump) {
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t sector = dump->first, left = dump->second;
    bool ok = true;
    while (left > 0) {
      const std::uint64_t n = std::min<std::uint64_t>(left, buffer.size() / kSectorSize);
      ok = app.m_pDisk->ReadSectors(sector, buffer.data(), static_cast<std::size_t>(n * kSectorSize)) && ok;
      std::fwrite(buffer.data(), 1, n * kSectorSize, stdout);
      sector += n;
      left -= n;
    }
    return ok ? 0 : 1;
  }

  const auto recoveryMode = ModeFromText(mode);
  if (!recoveryMode || !selection.Valid()) return Usage();
  if (rawVolume.empty()) {
    if (!volume || !SelectSource(app, static_cast<std::uint16_t>(*volume))) {
      std::cerr << "no source with index " << (volume ? *volume : -1) << " (see --list)\n";
      return 1;
    }
  }
  app.m_nRecoveryMode = *recoveryMode;
  if (*recoveryMode == kModeAdvance) {
    const std::uint8_t k = app.m_sourceList.m_pSelectedSource->partition
                               ? app.m_sourceList.m_pSelectedSource->partition->fileSystemKind
                               : 0;
    app.m_nAdvanceFsChoice = k == kFsExFat ? kAdvanceExFat : (k == kFsNtfs || k == 0x86 || k == 0x87 || k == 0x42)
                                                                 ? kAdvanceNtfs
                                                                 : kAdvanceFat;
  }

  // The scan and the save run on a host of their own, as any job without
  // windows does; the application object only holds the mounted sources.
  FoundItemStore store;
  HeadlessHost host(&store, nullptr);
  host.SetPrompt(&prompt);
  host.SetRecoveryMode(app.m_nRecoveryMode);
  if (app.m_nRecoveryMode == kModeRaw) {
    for (const FileTypeRecord& t : ReadFileTypeRecords(typesFile))
      if (t.selected) host.SelectedTypeList().push_back(t);
  }
  const auto session = std::make_shared<ScanSession>();
  ScanJob job{.host = host,
              .session = session,
              .selection = {.source = app.m_sourceList.m_pSelectedSource, .disk = app.m_pDisk},
              .mode = app.m_nRecoveryMode,
              .advanceChoice = app.m_nAdvanceFsChoice,
              .resetScanState = {},
              .resumeSavedScan = {}};
  const auto engines = MakeProgramEngines();
  ScanWorker worker(std::move(job), *engines);
  worker.Run();
  if (!worker.Problem().empty()) return 1;

  const StampKind stamps = StampKindOf(worker.Engine());
  const std::vector<FoundItemHandle> rows = SelectedItems(store, selection, stamps);
  const int listed = ListAndExtract(store, host, *session, extract, started, rows,
                                    selection.times ? std::optional(stamps) : std::nullopt, selection.places);
  if (saveScan) {
    ScanSaveRequest request;
    request.engineKind = worker.Engine();
    request.engine = session->Engine();
    request.sources = &app.m_sourceList.m_sources;
    request.selected = app.m_sourceList.m_pSelectedSource;
    request.items = SavedScanItemsOf(store);
    request.image = image;
    request.imageType = static_cast<std::uint8_t>(ImageTypeForPath(image));
    const ScanInfoWriteResult saved = SaveVolumeScan(*saveScan, request);
    if (!saved) {
      // The program's message for a scan it cannot save, then why.
      std::cerr << LoadString(kIdsCantOpenFile) << saveScan->string() << "\n" << saved.detail << "\n";
      return 1;
    }
  }
  return listed;
}
