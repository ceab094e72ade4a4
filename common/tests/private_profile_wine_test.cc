// PrivateProfile against the platform's own ANSI profile functions, on the
// same texts written to files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/private_profile.h"
#include "testing/test_support.h"

namespace common {
namespace {

using namespace std::string_literals;

// One text and the names to ask for. Each section is combined with each key, so names the text
// lacks belong here too: they show when the default comes back.
struct ProfileCase {
  const char* what;
  std::string text;
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

std::string Repeat(std::string_view unit, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s.append(unit);
  return s;
}

// Pairs each byte with a zero byte. That also works for E9, which has the same number in Unicode
// and code page 1252, but bytes 80 to 9F differ there and would come out as control characters.
std::string Utf16(std::string_view ascii, bool little) {
  std::string s = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) {
    s += little ? c : '\0';
    s += little ? '\0' : c;
  }
  return s;
}

std::vector<ProfileCase> Cases() {
  const std::string v259(259, 'v'), v260(260, 'w'), v300(300, 'x');
  // Texts with a NUL inside need the s suffix, or the literal would end there. The values of 258
  // to 261 characters lie around the 259 that fit a 260-character buffer with its terminator, and
  // the value of line, with 100000 characters, goes far beyond it.
  std::vector<ProfileCase> cases = {
      {"plain", "[Install]\r\nPer-User=1\r\nReplaceType = 3 \r\n",
       {"Install", "install", " INSTALL\t", "Other", ""}, {"Per-User", "per-user", " ReplaceType ", "Missing"}},
      {"line feeds only", "[a]\nk=v\nj = w\n", {"a"}, {"k", "j"}},
      {"carriage returns only", "[a]\rk=1\rj=2\r", {"a"}, {"k", "j"}},
      {"comments", "; head\r\n[a]\r\n;k=hidden\r\nk=v\r\n; x = y\r\n#h=1\r\n", {"a", "; head"},
       {";k", "k", "; x", "x", "#h"}},
      {"lines without equals", "[a]\r\nflag\r\nk\r\nk=later\r\n", {"a"}, {"flag", "k"}},
      {"blanks", "[a]\r\n  k  =  v w  \r\n\tt\t=\tx\t\r\nempty=\r\nspaces=   \r\n", {"a"},
       {"k", "t", "empty", "spaces"}},
      {"quotes",
       "[q]\r\na=\"x\"\r\nb='y'\r\nc=\"z'\r\nd=\"\r\ne=\"\"\r\nf=\"  pad  \"\r\ng=\"in\"side\"\r\nh='\r\n"
       "i= \" spaced \" \r\nj=\"open\r\nk=close\"\r\n",
       {"q"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
      {"duplicate sections", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n[A]\r\nk=3\r\nonly=4\r\n[a]\r\nx=5\r\n",
       {"a", "A", "b"}, {"k", "only", "x"}},
      {"duplicate keys", "[a]\r\nk=1\r\nK=2\r\nj\r\nj=3\r\n", {"a"}, {"k", "j"}},
      {"NUL in the text", "[a]\r\nk=v\0w\r\nn\0m=1\r\n[b\0c]\r\nz=2\r\n[\0d]\r\ny=3\r\n"s,
       {"a", "b", ""}, {"k", "n", "nm", "z", "y"}},
      {"long values",
       "[a]\r\nv259=" + v259 + "\r\nv260=" + v260 + "\r\nv300=" + v300 + "\r\nq258=\"" + v259.substr(1) +
           "\"\r\nq259=\"" + v259 + "\"\r\nq260=\"" + v260 + "\"\r\nq261=\"" + v260 + "x\"\r\nk" + v300 +
           "=long key\r\nline=" + Repeat("0123456789", 10000) + "\r\n",
       // Not "q259": Wine gives a quoted value of 259 characters without its
       // last one.
       {"a"}, {"v259", "v260", "v300", "q258", "q260", "q261", "k" + v300, "line"}},
      {"numbers",
       "[n]\r\na=12abc\r\nb=-5\r\nc= 7\r\nd=0x10\r\ne=0X10\r\nf=abc\r\ng=\r\nh=\"42\"\r\ni=0o17\r\nj=0b101\r\n"
       "k=4294967297\r\nl=+8\r\nm=- 3\r\nn=99999999999999999999\r\no=\"" + std::string(29, ' ') +
           "5\"\r\np=0x\r\nq=1e3\r\nr=2147483648\r\ns=-2147483649\r\nt=0xffffffff\r\nu=0xABCdef\r\nv=\t9\r\n"
           "w=\"\t-4\"\r\nx=08\r\ny=0b2\r\nz=0o9\r\nflag\r\n",
       {"n"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
               "t", "u", "v", "w", "x", "y", "z", "flag", "missing"}},
      {"section headers",
       "[a\r\nk=1\r\n[b]junk\r\nk=2\r\n[ c ]\r\nk=3\r\n[d]]\r\nk=4\r\n[]\r\nk=5\r\n[e]x]\r\nk=6\r\n  [f]  \r\nk=7\r\n"
       "[g] ; note\r\nk=8\r\n[[h]\r\nk=9\r\n",
       {"a", "[a", "b", "c", " c ", "d", "d]", "", "e", "e]x", "f", "g", "[h", "h"}, {"k", "[a"}},
      {"keys before the first section", "k=0\r\n\r\n[a]\r\nk=1\r\n", {"", " ", "a"}, {"k"}},
      {"control characters and blanks",
       "[a]\r\n\x0bk\x0c=\x1av\x1a\r\n\x1cx\x1f=\x1dy\x1e\r\nn\xa0=\xa0z\xa0\r\no\x01=\x01p\x01\r\n\x85q\x85=r\r\n",
       {"a"}, {"k", "x", "n", "o", "o\x01", "\x85q\x85", "q"}},
      {"UTF-8 mark", "\xEF\xBB\xBF[a]\r\nk=\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\r\n", {"a"}, {"k"}},
      {"no UTF-8 mark", "[a]\r\nk=\xC3\xA9t\xC3\xA9\r\n", {"a"}, {"k"}},
      {"UTF-16 mark", Utf16("[a]\r\nk=v\xe9\r\n[b]\r\nj=1\r\n", true), {"a", "b"}, {"k", "j"}},
      {"UTF-16 big-endian mark", Utf16("[a]\r\nk=v\r\n", false), {"a"}, {"k"}},
      // Accented letters only as written: Wine folds the case of ASCII letters
      // alone, Windows of all.
      {"accented letters", "[\xC9t\xE9]\r\nK\xC9=1\r\n[\x8A]\r\n\x9F=2\r\n", {"\xC9t\xE9", "\xC9T\xE9", "\x8A"},
       {"K\xC9", "k\xC9", "\x9F"}},
      {"empty", "", {"", "a"}, {"k"}},
      {"blank lines only", "\r\n \r\n\t\r\n", {"", "a"}, {"k"}},
      {"equals lines", "[a]\r\n=v\r\n = w\r\nk==x\r\n", {"a"}, {"", " ", "k", "="}},
  };
  // Section lists at and past the 65000-character cut.
  for (size_t first : {64996, 64997, 64998, 64999, 65000}) {
    // With 64996 characters the first name, b and their two NULs take 64999 places, and the NUL
    // that closes the list fills the last of the 65000. From 64997 on, something has to be cut.
    cases.push_back({"cut section list", "[" + std::string(first, 's') + "]\r\n[b]\r\n", {"b"}, {"k"}});
  }
  std::string many;
  // A name with a three-digit number takes 92 places with its NUL, so all 800 need 73490 and the
  // list is cut. Section 799 lies behind the cut, yet it is still asked for its key, which must
  // not depend on the list.
  for (int i = 0; i < 800; ++i) many += "[section " + std::to_string(i) + Repeat("-", 80) + "]\r\nk=" + std::to_string(i) + "\r\n";
  cases.push_back({"many sections", many, {"section 1" + Repeat("-", 80), "section 799" + Repeat("-", 80)}, {"k"}});
  return cases;
}

std::vector<std::string> PlatformSectionNames(const std::string& path) {
  std::vector<char> buffer(kSectionNamesSize);
  const DWORD length = ::GetPrivateProfileSectionNamesA(buffer.data(), kSectionNamesSize, path.c_str());
  std::vector<std::string> names;
  // Each name ends in a NUL, and length leaves out the extra one that closes the list. The step
  // over a name and its NUL is at least one, so even an empty name moves start on. A length of 0
  // gives no names.
  for (size_t start = 0; start < length;) {
    const std::string name(buffer.data() + start);
    names.push_back(name);
    start += name.size() + 1;
  }
  return names;
}

// Printable, with long runs shortened: "x{300}".
std::string Show(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t run = 1;
    while (i + run < s.size() && s[i + run] == s[i]) ++run;
    // As a signed char, a byte from 80 hex up would be negative and print with leading FFs. The
    // quote is escaped too, so the enclosing quotes stay unambiguous.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char unit[8];
    if (c < 0x20 || c >= 0x7F || c == '"') {
      std::snprintf(unit, sizeof(unit), "\\x%02X", c);
    } else {
      unit[0] = static_cast<char>(c);
      unit[1] = '\0';
    }
    // The short form pays off from five on: x{5} has four characters, while x{4} would be no
    // shorter than the run itself.
    if (run > 4) {
      out += std::string(unit) + "{" + std::to_string(run) + "}";
    } else {
      for (size_t k = 0; k < run; ++k) out += unit;
    }
    i += run;
  }
  return out + "\"";
}

std::string Show(const std::vector<std::string>& names) {
  std::string out = "{";
  for (const std::string& name : names) out += Show(name) + " ";
  return out + "}";
}

TEST(PrivateProfileWineTest, ReadsAsThePlatformReadsFiles) {
  // PrivateProfile gives code page 1252 text, while the A functions use the system's ANSI code
  // page. Under another one the accented cases would differ for reasons outside the reader, so the
  // test stops here.
  ASSERT_EQ(::GetACP(), 1252u);
  testing_support::TempDir dir;
  // Blanks, quotes and excess length appear in the defaults because the platform trims, unquotes
  // and cuts a default as it does a stored value.
  const std::vector<std::string> defaults = {"", "dflt", "d  ", " ", "\"quoted\"", "'x", std::string(300, 'd')};
  const std::vector<int> int_defaults = {-7, 0, 12345};
  int index = 0;
  for (const ProfileCase& c : Cases()) {
    // The number gives each case a file of its own, so no platform read can return an earlier
    // text.
    const std::string path = dir.WriteFile("case" + std::to_string(index++) + ".ini", c.text);
    const PrivateProfile profile(c.text);
    const std::vector<std::string> names = PlatformSectionNames(path);
    // The lists must agree in order and in repeated names as well. ADD_FAILURE lets the remaining
    // cases run, and Show keeps NULs and names of 65000 characters readable in the message.
    if (profile.SectionNames() != names) {
      ADD_FAILURE() << c.what << ": section names " << Show(profile.SectionNames()) << " platform " << Show(names);
    }
    for (const std::string& section : c.sections) {
      for (const std::string& key : c.keys) {
        const std::string where = std::string(c.what) + ": [" + Show(section) + "] " + Show(key);
        for (const std::string& default_value : defaults) {
          char buffer[kProfileValueSize] = {};
          const DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                                          buffer, sizeof(buffer), path.c_str());
          const std::string ours = profile.GetString(section, key, default_value);
          // Built from the returned length instead of up to the first NUL, so a NUL inside the
          // platform's result would count as a difference.
          const std::string platform(buffer, length);
          if (ours != platform) {
            ADD_FAILURE() << where << " default " << Show(default_value) << ": " << Show(ours) << " platform "
                          << Show(platform);
          }
        }
        for (const int default_value : int_defaults) {
          const int ours = profile.GetInt(section, key, default_value);
          // The function returns an unsigned number; the cast turns 4294967291 back into -5.
          const int platform = static_cast<int>(
              ::GetPrivateProfileIntA(section.c_str(), key.c_str(), default_value, path.c_str()));
          if (ours != platform) {
            ADD_FAILURE() << where << " int default " << default_value << ": " << ours << " platform " << platform;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace common
