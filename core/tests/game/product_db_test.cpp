/*
 * Checks how a product database in protocol-buffers form is read, at two levels:
 * walk_proto_message splits raw bytes into numbered fields, and read_product_db turns the install
 * records among them into product codes with mapped folders. Inputs are built byte by byte with
 * the encoder helpers, and fake_map supplies the folder mapping. Two kinds of fault are told
 * apart: a bad record is dropped while its neighbours are kept, but a break in the top-level
 * framing, or a database above the cap, gives an empty list.
 */
#include "game/product_db.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"

namespace brenmar {
namespace {

using testing::bytes_field;
using testing::install_record;
using testing::key;
using testing::varint;
using testing::varint_field;

// Maps "C:\..." or "C:/..." to "/c/..." the way a prefix's dosdevices would; any other
// text names nothing.
std::optional<std::filesystem::path> fake_map(std::string_view text) {
  // The length test has to come first, since text[1] and text[2] are read right after it and the
  // folder text may be empty.
  if (text.size() < 3 || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) return std::nullopt;
  std::string out = "/";
  // Setting bit 0x20 lower-cases an ASCII letter: 'D' (0x44) becomes 'd' (0x64), so "D:/Games/WoW"
  // comes out as "/d/Games/WoW".
  out.push_back(static_cast<char>(text[0] | 0x20));
  for (char c : text.substr(2)) out.push_back(c == '\\' ? '/' : c);
  return std::filesystem::path(out);
}

TEST(WalkProtoMessage, ReadsEveryWireTypeAndRefusesBrokenFields) {
  // Wire types 0, 1, 2 and 5 in one message. A wrong skip over the 8-byte or 4-byte payload would
  // shift the fields after it. Length-delimited fields carry their data in the result, so field 5
  // gives an empty text where field 1 gives nullopt.
  const std::string all = varint_field(1, 300) + key(2, 1) + std::string(8, 'x') + bytes_field(3, "abc") + key(4, 5) +
                          std::string(4, 'y') + bytes_field(5, "");
  auto fields = walk_proto_message(all);
  ASSERT_TRUE(fields);
  const std::vector<ProtoField> want = {{1, std::nullopt}, {2, std::nullopt}, {3, "abc"}, {4, std::nullopt}, {5, ""}};
  EXPECT_EQ(*fields, want);
  EXPECT_EQ(walk_proto_message("")->size(), 0u);

  // A 10-byte varint is the longest accepted; number bits past 64 are dropped.
  const std::string ten(9, '\x80');
  EXPECT_TRUE(walk_proto_message(varint_field(1, 0).substr(0, 1) + ten + "\x01"));
  // The explicit count of 1 matters: a plain "\x00" literal ends at its NUL and would add no
  // closing byte. With it, ten bytes spell a length of 0.
  EXPECT_TRUE(walk_proto_message(key(1, 2) + ten + std::string("\x00", 1)));

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The huge length catches a bounds check that adds the length to the read position, because that
  // sum would wrap and look in range.
  const Case broken[] = {
      {"key varint of 11 bytes", std::string(10, '\x80') + "\x01"},
      {"value varint of 11 bytes", key(1, 0) + std::string(10, '\x80') + "\x01"},
      {"length varint of 11 bytes", key(1, 2) + std::string(10, '\xFF') + "\x00"},
      {"key cut off", "\x80"},
      {"value cut off", key(1, 0) + "\x80"},
      {"fixed64 short", key(1, 1) + std::string(7, 'x')},
      {"fixed32 short", key(1, 5) + std::string(3, 'x')},
      {"length past the end", key(1, 2) + varint(4) + "abc"},
      {"huge length", key(1, 2) + varint(UINT64_MAX) + "abc"},
      {"length one past the end", key(1, 2) + varint(2) + "a"},
      {"group start", key(1, 3)},
      {"group end", key(1, 4)},
      {"wire type 6", key(1, 6)},
      {"wire type 7", key(1, 7)},
      {"good field then a bad one", bytes_field(1, "ok") + key(2, 6)},
  };
  for (const Case& c : broken) EXPECT_EQ(walk_proto_message(c.bytes), std::nullopt) << c.name;
}

TEST(ReadProductDb, KeepsTheGoodRecordsInOrder) {
  struct Record {
    const char* name;
    std::string bytes;
    bool kept;
  };
  const Record records[] = {
      {"retail", install_record("wow", "C:\\Program Files (x86)\\World of Warcraft"), true},
      {"beta code", install_record("wow_classic_beta", "D:/Games/WoW"), true},
      {"capital code", install_record("WOW", "C:\\Games"), false},
      {"two-letter code", install_record("wo", "C:\\Games"), false},
      {"code not beginning wow", install_record("d3", "C:\\Games"), false},
      {"code with NUL", install_record(std::string_view("wow\0x", 5), "C:\\Games"), false},
      {"code not UTF-8", install_record("wow\xFF", "C:\\Games"), false},
      {"relative folder", install_record("wow", "Games\\WoW"), false},
      {"empty folder", install_record("wow", ""), false},
      {"folder with NUL", install_record("wow", std::string_view("C:\\G\0", 5)), false},
      {"folder not UTF-8", install_record("wow", "C:\\G\xC0\xAF"), false},
      {"no settings", bytes_field(1, bytes_field(2, "wow")), false},
      {"settings not length-delimited", bytes_field(1, bytes_field(2, "wow") + varint_field(3, 1)), false},
      {"settings unreadable", bytes_field(1, bytes_field(2, "wow") + bytes_field(3, key(1, 7))), false},
      {"folder not length-delimited", bytes_field(1, bytes_field(2, "wow") + bytes_field(3, varint_field(1, 5))),
       false},
      {"record unreadable", bytes_field(1, bytes_field(2, "wow") + key(9, 3)), false},
      {"code as a varint", bytes_field(1, varint_field(2, 7) + bytes_field(3, bytes_field(1, "C:\\x"))), false},
      {"first code field wins",
       bytes_field(1, bytes_field(2, "d3") + bytes_field(2, "wow") + bytes_field(3, bytes_field(1, "C:\\x"))), false},
      {"folder text untrimmed", install_record("wowf", "C:\\Games\\WoW "), true},
      {"extra fields ignored",
       bytes_field(1, varint_field(7, 1) + bytes_field(2, "wowt") +
                          bytes_field(3, bytes_field(1, "C:\\t") + bytes_field(1, "C:\\u"))),
       true},
  };
  std::string db;
  std::vector<ProductInstall> want;
  for (const Record& r : records) {
    db += r.bytes;
    // Fields other than 1 and non-length fields at the top level are passed over.
    db += varint_field(2, 1);
    if (r.kept) {
      auto one = read_product_db(r.bytes, fake_map);
      // ASSERT leaves the test here on a wrong count, because one[0] below would read past an
      // empty result.
      ASSERT_EQ(one.size(), 1u) << r.name;
      want.push_back(one[0]);
    } else {
      EXPECT_TRUE(read_product_db(r.bytes, fake_map).empty()) << r.name;
    }
  }
  const std::vector<ProductInstall> expected_prefix = {
      {"wow", "/c/Program Files (x86)/World of Warcraft"},
      {"wow_classic_beta", "/d/Games/WoW"},
      {"wowf", "/c/Games/WoW "},
      {"wowt", "/c/t"},
  };
  EXPECT_EQ(want, expected_prefix);
  // The joined database must give the same list as the records read one by one, so a dropped
  // record does not disturb its neighbours or their order.
  EXPECT_EQ(read_product_db(db, fake_map), want);
}

TEST(ReadProductDb, OneMalformedTopLevelFieldGivesNoRecords) {
  const std::string good = install_record("wow", "C:\\WoW");
  // Each bad piece must also break the walk when the good record follows it. The length 100
  // outruns the 17 bytes of that record. The bare fixed64 key swallows the record's first 8 bytes,
  // and the walk then meets 08 0A, a varint field, and 06, which is wire type 6.
  for (const std::string& bad : {key(3, 7), key(1, 2) + varint(100), std::string(11, '\x80'), key(5, 1)}) {
    EXPECT_TRUE(read_product_db(good + bad, fake_map).empty());
    EXPECT_TRUE(read_product_db(bad + good, fake_map).empty());
  }
}

TEST(ReadProductDb, ReadsUpToTheCapAndNothingAbove) {
  const std::string good = install_record("wow", "C:\\WoW");
  // Pad with one length-delimited field of another number to the exact size.
  auto padded = [&](std::size_t total) {
    std::string db = good;
    // Field 15 is the highest number whose key fits one byte (15 * 8 + 2 = 122). The 3-byte length
    // holds for bodies of 16384 to 2097151 bytes; the size asserts below fail if a changed cap
    // leaves that range.
    std::size_t body = total - db.size() - 1 - 3;  // key byte, 3-byte length
    db += key(15, 2) + varint(body) + std::string(body, 'p');
    return db;
  };
  const std::string at_cap = padded(kProductDbCap);
  ASSERT_EQ(at_cap.size(), kProductDbCap);
  EXPECT_EQ(read_product_db(at_cap, fake_map).size(), 1u);
  const std::string above = padded(kProductDbCap + 1);
  ASSERT_EQ(above.size(), kProductDbCap + 1);
  // The oversized bytes are still a well-formed message, so the empty result below comes from the
  // cap and not from broken framing.
  EXPECT_TRUE(walk_proto_message(above));
  EXPECT_TRUE(read_product_db(above, fake_map).empty());
}

}  // namespace
}  // namespace brenmar
