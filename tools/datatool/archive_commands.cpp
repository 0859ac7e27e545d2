// pack, list, extract.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "commands.h"
#include "res/res.h"

namespace {

// Opens an archive for a command; prints the error line when it cannot.
bool openArchive(Archive& archive, const std::string& path) {
  // Cleared so that an errno left by an earlier call cannot be reported as the cause.
  errno = 0;
  std::string why;
  if (archive.open(path.c_str(), &why)) return true;
  // Copied at once, before string work can change errno.
  const int error = errno;
  // The system reason is added only when the file itself could not be opened.
  if (!archive.isOpen() && why == "cannot open the file" && error != 0)
    why += std::string(": ") + std::strerror(error);
  datatool_fail(path + ": " + why);
  return false;
}

// Printable form of a name from a directory record (damaged names may hold anything).
std::string printable(const std::string& name) {
  std::string s;
  // Bytes outside printable ASCII, tab and DEL included, become '?'.
  for (char c : name) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return s;
}

}  // namespace

// Every path after OUT becomes an entry named by its last component. The command stops at the
// first empty, over-long or repeated name, or at the first unreadable file, before OUT is touched.
int datatool_pack(const CommandArgs& args) {
  const std::string& out = args.positional[0];
  const bool compress = !args.has("--stored");
  ArchiveWriter writer;
  std::set<std::string> names;
  std::vector<uint8_t> content;
  std::string why;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& path = args.positional[i];
    const std::string name = datatool_base_name(path);
    if (name.empty()) return datatool_fail(path + ": no file name to use as the entry name");
    if (name.size() > kArchiveNameMax)
      return datatool_fail("entry name \"" + name + "\" (from " + path +
                           ") is longer than 12 characters");
    // insert fails for a repeated name, as with "a/x.raw" and "b/x.raw".
    if (!names.insert(name).second)
      return datatool_fail("two files give the entry name \"" + name + "\"");
    if (!datatool_read_file(path, &content, &why)) return datatool_fail(why);
    if (!writer.add(name, content.data(), content.size(), compress, &why))
      return datatool_fail(path + ": " + why);
  }
  // Inputs are all read before the output is touched, so OUT may be one of them with --force.
  if (!datatool_may_write(out, args)) return kExitFailed;
  const std::vector<uint8_t> bytes = writer.bytes();
  if (!datatool_write_file(out, bytes.data(), bytes.size(), &why)) return datatool_fail(why);
  return 0;
}

int datatool_list(const CommandArgs& args) {
  const std::string& path = args.positional[0];
  Archive archive;
  if (!openArchive(archive, path)) return kExitFailed;
  // Check the whole layout before printing anything: a damaged directory gets one line only.
  uint64_t offset = 8;
  for (uint32_t i = 0; i < archive.count(); ++i) {
    const ArchiveEntry* e = archive.entry(i);
    offset += e->packedSize;
    if (offset > archive.directoryStart())
      return datatool_fail(path + ": damaged directory: the data of entry " + std::to_string(i) +
                           " (\"" + printable(archive_entry_name(*e)) +
                           "\") runs past the directory");
  }
  for (uint32_t i = 0; i < archive.count(); ++i) {
    const ArchiveEntry* e = archive.entry(i);
    // The flag bit 1 marks a zlib entry.
    std::printf("%-12s %10u %10u %s\n", printable(archive_entry_name(*e)).c_str(), e->packedSize,
                e->unpackedSize, (e->flags & 1) ? "zlib" : "stored");
  }
  return 0;
}

int datatool_extract(const CommandArgs& args) {
  const std::string& path = args.positional[0];
  const std::string& name = args.positional[1];
  const std::string& out = args.positional[2];
  Archive archive;
  if (!openArchive(archive, path)) return kExitFailed;
  const ArchiveEntry* e = archive.find(name.c_str());
  if (!e) return datatool_fail(path + ": no entry named \"" + name + "\"");

  std::vector<uint8_t> content;
  // Compressed entries are read whole. Stored ones are streamed in pieces. An empty stored entry
  // skips both and writes an empty file.
  if (e->flags & 1) {
    std::string why;
    EntryBuffer b = archive.readEntry(name.c_str(), &why);
    if (!b) return datatool_fail(path + ": " + name + ": " + why);
    content.assign(b.data(), b.data() + b.size());
  } else if (e->packedSize > 0) {
    std::string why;
    const uint32_t size = archive.openStream(name.c_str(), &why);
    // A size of 0 is taken as failure, which is why empty stored entries are kept away from this
    // branch.
    if (size == 0) return datatool_fail(path + ": " + name + ": " + why);
    content.resize(size);
    size_t have = 0;
    while (have < size) {
      const int32_t got = archive.readStream(content.data() + have, int32_t(size - have));
      // A zero or negative count stops the loop; the short total is reported below.
      if (got <= 0) break;
      have += size_t(got);
    }
    if (have != size) return datatool_fail(path + ": " + name + ": entry data cut short");
  }
  // Checked after the entry is read, so with --force OUT may even be the archive itself.
  if (!datatool_may_write(out, args)) return kExitFailed;
  std::string why;
  if (!datatool_write_file(out, content.data(), content.size(), &why)) return datatool_fail(why);
  return 0;
}
