// Figures for installing: time and peak memory of listing and installing a
// package, and the packages to measure them on.
//   unpack_bench zeros <package>            three entries of 640 MiB of zeros
//   unpack_bench many <package> <count>     <count> small files in folders
//   unpack_bench list <package>             PackageUtil over every entry
//   unpack_bench install <package> <folder> UnPackager into <folder>
//   unpack_bench plain <package> <folder>   the same files written by a plain
//                                           loop of CreateFile and WriteFile
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"
#include "package-handler/format/tests/package_builder.h"
#include "package-handler/package_file_io.h"
#include "package-handler/package_util.h"
#include "package-handler/unpackager.h"

namespace {

// Both generated packages embed this text, so neither has to name its entries in the manifest.
constexpr char kWildcardManifest[] = "[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\n";

// Little-endian on any host: the cast keeps the low byte of each shifted value, so 2 goes out as
// 02 00 00 00.
void Put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
  DWORD written = 0;
  return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// One entry of the table: the writer's layout, with times left zero.
std::string TableEntry(const std::string& name, uint32_t packed, uint32_t size) {
  // Six 32-bit fields take 24 bytes, then comes the name; the resize fills the rest of the row
  // with zeros, which also end the name. The same resize would cut a longer string, so names here
  // must be short.
  std::string entry;
  Put32(&entry, 1);
  Put32(&entry, packed);
  Put32(&entry, size);
  Put32(&entry, 0);
  Put32(&entry, 0);
  Put32(&entry, 0);
  entry += name;
  entry.resize(package_format::kEntrySize, '\0');
  return entry;
}

// Deflates `size` zero bytes in pieces, so that making the package needs no
// more memory than installing it should.
std::string DeflatedZeros(uint64_t size) {
  z_stream z = {};
  deflateInit(&z, Z_BEST_COMPRESSION);
  // One zeroed buffer serves as the input for every piece, since deflate only reads it; 640 MiB
  // passes through as 640 pieces of 1 MiB.
  std::vector<unsigned char> zeros(1 << 20), out(1 << 20);
  std::string result;
  for (uint64_t left = size;;) {
    const size_t piece = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
    left -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // left is already reduced by this piece, so zero means the last one and asks deflate to
      // finish the stream. A full output buffer may mean that more is waiting, hence the inner
      // loop runs until some room stays free.
      rc = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
      result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0 && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return result;
}

int MakeZeros(const std::string& path) {
  constexpr uint32_t kSize = 640u << 20;
  // The stream is compressed once and written three times: the entries differ only in name, and
  // their contents follow the table in its order.
  const std::string stream = DeflatedZeros(kSize);
  std::string head;
  Put32(&head, 2);
  Put32(&head, 3 * package_format::kEntrySize);
  // The size leaves out the terminating NUL, as the append below does too.
  Put32(&head, sizeof(kWildcardManifest) - 1);
  head += kWildcardManifest;
  for (const char* name : {"zeros1.bin", "zeros2.bin", "zeros3.bin"}) {
    head += TableEntry(name, static_cast<uint32_t>(stream.size()), kSize);
  }
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                      nullptr));
  bool ok = file && WriteAll(file.get(), head.data(), head.size());
  for (int i = 0; i < 3 && ok; ++i) ok = WriteAll(file.get(), stream.data(), stream.size());
  std::printf("zeros: %s, 3 x 640 MiB in %zu bytes\n", ok ? "written" : "FAILED",
              head.size() + 3 * stream.size());
  return ok ? 0 : 1;
}

int MakeMany(const std::string& path, int count) {
  std::vector<package_format::SourceFile> files(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    package_format::SourceFile& file = files[static_cast<size_t>(i)];
    // The files spread over 81 folders by remainder: file 100 becomes d19\f100.txt.
    file.entry.Name = "d" + std::to_string(i % 81) + "\\f" + std::to_string(i) + ".txt";
    // One fixed time keeps the entries the same from run to run.
    file.entry.LastWriteTime = file.entry.CreationTime = file.entry.LastAccessTime =
        0x01D5000000000000ull;
    while (file.content.size() < 2000) {
      file.content += "line " + std::to_string(i * 7 + file.content.size()) + "\r\n";
    }
  }
  std::vector<uint8_t> out;
  bool ok = package_format::BuildPackage(kWildcardManifest, files, &out) ==
            package_format::PackageStatus::kOk;
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                      nullptr));
  // The file is created even when the build fails, but then nothing is written to it.
  ok = ok && file && WriteAll(file.get(), out.data(), out.size());
  std::printf("many: %s, %d files in %zu bytes\n", ok ? "written" : "FAILED", count, out.size());
  return ok ? 0 : 1;
}

double Seconds(const LARGE_INTEGER& from) {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  // Both counts become doubles before the division, so fractions survive: 25,000,000 ticks at
  // 10,000,000 a second give 2.5.
  return static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PrintFigures(const char* what, const LARGE_INTEGER& start, const std::string& outcome) {
  // The clock is read before the memory query and the printing, so neither counts in the time. The
  // peak covers the whole life of the process, so figures compare only between separate runs.
  const double seconds = Seconds(start);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("%s: %s, %.3f s, peak working set %.1f MiB\n", what, outcome.c_str(), seconds,
              static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20));
}

int List(const std::string& path) {
  LARGE_INTEGER start;
  ::QueryPerformanceCounter(&start);
  fw::ComPtr<IPackageUtil> util;
  if (FAILED(tarvik::CPackageUtil::Create(IID_IPackageUtil, util.put_void()))) return 1;
  util->SetPath(fw::ToBstr(path).get());
  int entries = 0;
  // Whatever is not S_OK ends the walk. The name belongs to the caller and is freed in each round.
  for (;;) {
    BSTR name = nullptr;
    ULONG attributes, ms, ls, size;
    UINT_PTR modified;
    if (util->GetNextFile(&name, &attributes, &ms, &ls, &modified, &size) != S_OK) break;
    ::SysFreeString(name);
    ++entries;
  }
  PrintFigures("list", start, std::to_string(entries) + " entries");
  return 0;
}

int Install(const std::string& path, const std::string& folder) {
  LARGE_INTEGER start;
  ::QueryPerformanceCounter(&start);
  fw::ComPtr<IUnPackager> unpackager;
  if (FAILED(tarvik::CUnPackager::Create(IID_IUnPackager, unpackager.put_void()))) return 1;
  unpackager->put_AppDir(fw::ToBstr(folder).get());
  unpackager->put_ProductKey(fw::ToBstr("UnpackBench").get());
  unpackager->put_InstallFlags(1);
  const HRESULT hr = unpackager->UnPackageFile(fw::ToBstr(path).get());
  char text[32];
  std::snprintf(text, sizeof(text), "result 0x%08lX", static_cast<unsigned long>(hr));
  PrintFigures("install", start, text);
  return SUCCEEDED(hr) ? 0 : 1;
}

// The yardstick: every entry written with the fewest calls, no checks.
int Plain(const std::string& path, const std::string& folder) {
  LARGE_INTEGER start;
  ::QueryPerformanceCounter(&start);
  tarvik::PackageFileReader package;
  if (package.Open(path) != package_format::PackageStatus::kOk) return 1;
  package_format::PackageReader& reader = package.reader();
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const std::string destination = folder + "\\" + reader.entry(i).Name;
    ::SHCreateDirectoryExA(nullptr, destination.substr(0, destination.rfind('\\')).c_str(),
                           nullptr);
    fw::UniqueHandle file(::CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Chunks are written as they arrive, so this side never gathers a whole entry.
    reader.ReadContent(i, [&](package_format::ByteSpan chunk) {
      DWORD written = 0;
      return ::WriteFile(file.get(), chunk.data, static_cast<DWORD>(chunk.size), &written,
                         nullptr) != FALSE;
    });
    // The times come last because writing would change the last write time.
    tarvik::SetFileTimesFromEntry(file.get(), reader.entry(i));
  }
  PrintFigures("plain", start, std::to_string(reader.entry_count()) + " files");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every command needs a package path, so with fewer arguments the command stays empty and
  // matches nothing.
  const std::string command = argc > 2 ? argv[1] : "";
  // Lives until main returns, so the COM pointers in List and Install are released before it ends.
  const fw::ApartmentScope apartment;
  // The commands return 0 or 1, so a remaining 2 means that none ran.
  int result = 2;
  if (command == "zeros") result = MakeZeros(argv[2]);
  if (command == "many" && argc > 3) result = MakeMany(argv[2], std::atoi(argv[3]));
  if (command == "list") result = List(argv[2]);
  if (command == "install" && argc > 3) result = Install(argv[2], argv[3]);
  if (command == "plain" && argc > 3) result = Plain(argv[2], argv[3]);
  if (result == 2) std::fprintf(stderr, "usage: see the head of unpack_bench.cc\n");
  return result;
}
