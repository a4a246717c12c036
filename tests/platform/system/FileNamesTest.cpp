// File names are bytes: every name, UTF-8 or not, goes to the system as it came.
#include "system/FileNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, EveryByteSequenceComesBackAsItWas) {
  const QByteArray cases[] = {
    "/show/Cards.dat",
    "/show/Caf\xc3\xa9.dat", // UTF-8
    "/show/Caf\xe9.dat", // Latin-1
    "/show/\xff\xfe\x80.dat",
    "/show/\xed\xa0\x80.dat", // an encoded surrogate is not UTF-8
    "/show/\xc0\xaf.dat", // an overlong slash
    "/show/\xf0\x9f\x8e\xb5 jingle.wav", // a character beyond the basic plane
    "/show/cut\xe2\x82",
  };
  for (const QByteArray& bytes : cases)
    EXPECT_EQ(os::fileNameBytes(os::fileNameFromBytes(bytes)), bytes) << bytes.toHex().constData();
}

TEST(FileNames, ValidUtf8ReadsAsItsText) {
  EXPECT_EQ(os::fileNameFromBytes("Caf\xc3\xa9.dat"), QString::fromUtf8("Café.dat"));
  EXPECT_EQ(os::fileNameBytes(QString::fromUtf8("Café.dat")), QByteArray("Caf\xc3\xa9.dat"));
  EXPECT_EQ(os::fileNameFromBytes("Caf\xe9.dat").size(), 8) << "one stand-in for the one byte";
}

} // namespace
