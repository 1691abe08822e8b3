// Blowfish against the published test vectors, the CBC pass and the key schedule's edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include "TestBytes.h"
#include "streams/qvBlowFish.h"

namespace kx {
namespace {

using test::Hex;
using test::ToHex;

struct EcbVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The standard table of Blowfish ECB test vectors.
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectorsEncryptAndDecrypt) {
  for (const auto& v : kEcbVectors) {
    SCOPED_TRACE(v.key);
    TBlowfish cipher(Hex(v.key));
    std::string block = Hex(v.plain);
    cipher.CryptBlock(reinterpret_cast<uint8_t*>(block.data()), kEncrypt);
    EXPECT_EQ(ToHex(block), v.cipher);
    cipher.CryptBlock(reinterpret_cast<uint8_t*>(block.data()), kDecrypt);
    EXPECT_EQ(ToHex(block), v.plain);
  }
}

TEST(Blowfish, AnyFlagOtherThanOneDecrypts) {
  TBlowfish cipher(Hex("0123456789ABCDEF"));
  for (int flag : {0, 2, -1}) {
    std::string block = Hex("245946885754369A");
    cipher.CryptBlock(reinterpret_cast<uint8_t*>(block.data()), flag);
    EXPECT_EQ(ToHex(block), "0000000000000000") << flag;
  }
}

// The published CBC vector: 29 bytes of text with its terminating zero, zero-padded to 32.
TEST(Blowfish, PublishedCbcVector) {
  const std::string expected = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";
  TBlowfish cipher(Hex("0123456789ABCDEFF0E1D2C3B4A59687"));
  std::string data("7654321 Now is the time for \0\0\0\0", 32);
  const std::string plain = data;
  cipher.SetIV(Hex("FEDCBA9876543210").data());
  cipher.Encrypt(data.data(), 32);
  EXPECT_EQ(ToHex(data), expected);

  cipher.SetIV(Hex("FEDCBA9876543210").data());
  cipher.Decrypt(data.data(), 32);
  EXPECT_EQ(data, plain);
}

// The generic CBC pass of TCryptor64 over CryptBlock gives what the fast loop gives.
class PlainCbc : public TCryptor64 {
 public:
  explicit PlainCbc(const std::string& key) : inner_(key) {}
  std::string GetKey() const override { return inner_.GetKey(); }
  void SetKey(const std::string& key) override { inner_.SetKey(key); }
  void CryptBlock(uint8_t* block, int encrypt) override { inner_.CryptBlock(block, encrypt); }

 private:
  TBlowfish inner_;
};

TEST(Blowfish, FastLoopMatchesGenericCbc) {
  const std::string data = test::SampleData(1003, 7);
  for (int flag : {kEncrypt, kDecrypt}) {
    TBlowfish fast("a key");
    PlainCbc generic("a key");
    std::string a = data, b = data;
    fast.Crypt(a.data(), 1003, flag);
    generic.Crypt(b.data(), 1003, flag);
    EXPECT_EQ(a, b);
    EXPECT_EQ(fast.ChainingVector(), generic.ChainingVector());
  }
}

TEST(Blowfish, KeySchedule) {
  const std::string key72 = test::SampleData(72, 3);
  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"bytes past 72 do not count", key72 + "tail", key72, true},
      {"byte 72 counts", key72.substr(0, 71), key72.substr(0, 71) + "x", false},
      {"57 bytes differ from 56 (no 56-byte cap)", key72.substr(0, 56), key72.substr(0, 57), false},
      {"a 1-byte key is repeated 72 times", "k", std::string(72, 'k'), true},
      {"a 2-byte key is repeated", "ab",
       "abababababababababababababababababab"
       "abababababababababababababababababab",
       true},
  };
  for (const auto& c : cases) {
    TBlowfish a(c.a), b(c.b);
    uint8_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    a.CryptBlock(x, kEncrypt);
    b.CryptBlock(y, kEncrypt);
    EXPECT_EQ(std::memcmp(x, y, 8) == 0, c.same) << c.what;
  }
}

TEST(Blowfish, EmptyKeyKeepsInitialTablesAndStillEncrypts) {
  TBlowfish cipher;
  cipher.SetKey("");
  EXPECT_EQ(cipher.GetKey(), "");
  // With the unkeyed tables the block function alone works on the pi-derived P-array.
  uint8_t block[8] = {};
  cipher.CryptBlock(block, kEncrypt);
  uint32_t left = 0, right = 0;
  cipher.EncryptWords(left, right);
  EXPECT_NE(left | right, 0u);
  EXPECT_EQ(block[0], static_cast<uint8_t>(left >> 24));
  EXPECT_EQ(block[7], static_cast<uint8_t>(right));
  cipher.CryptBlock(block, kDecrypt);
  for (uint8_t b : block)
    EXPECT_EQ(b, 0);
}

TEST(Blowfish, SetKeyRestartsFromInitialTablesAndKeepsChain) {
  TBlowfish once("second");
  TBlowfish twice("first");
  std::string data(16, 'q');
  twice.Encrypt(data.data(), 8);  // moves the chaining vector
  const auto chain = twice.ChainingVector();
  twice.SetKey("second");
  EXPECT_EQ(twice.GetKey(), "second");
  EXPECT_EQ(twice.ChainingVector(), chain);
  uint8_t a[8] = {9, 9, 9, 9, 9, 9, 9, 9}, b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  once.CryptBlock(a, kEncrypt);
  twice.CryptBlock(b, kEncrypt);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

TEST(Blowfish, CbcLeavesTrailingBytesAndShortBuffers) {
  TBlowfish cipher("key");
  std::string data = test::SampleData(13);
  const std::string before = data;
  cipher.Encrypt(data.data(), 13);
  EXPECT_NE(data.substr(0, 8), before.substr(0, 8));
  EXPECT_EQ(data.substr(8), before.substr(8));

  for (int32_t length : {7, 0, -8}) {
    TBlowfish fresh("key");
    std::string small = before;
    fresh.Encrypt(small.data(), length);
    EXPECT_EQ(small, before) << length;
    EXPECT_EQ(fresh.ChainingVector(), std::vector<uint8_t>(8, 0));
  }
}

TEST(Blowfish, ChainRunsOnAcrossCalls) {
  const std::string cipherText = [] {
    TBlowfish c("pw");
    std::string d = test::SampleData(16, 5);
    c.Encrypt(d.data(), 16);
    return d;
  }();
  TBlowfish whole("pw");
  std::string one = cipherText;
  whole.Decrypt(one.data(), 16);
  EXPECT_EQ(one, test::SampleData(16, 5));

  TBlowfish pieces("pw");
  std::string two = cipherText;
  pieces.Decrypt(two.data(), 8);
  pieces.Decrypt(two.data() + 8, 8);
  EXPECT_EQ(two, one);

  // A fresh object for the second block starts from a zero chain and gets it wrong.
  TBlowfish fresh("pw");
  std::string three = cipherText.substr(8);
  fresh.Decrypt(three.data(), 8);
  EXPECT_NE(three, one.substr(8));
}

TEST(Blowfish, CryptFromStartEqualsFreshObject) {
  const std::string data = test::SampleData(40, 9);
  TBlowfish used("pw");
  std::string scratch = data;
  used.Encrypt(scratch.data(), 40);
  std::string a = data, b = data;
  used.CryptFromStart(a.data(), 40, kEncrypt);
  TBlowfish fresh("pw");
  fresh.Crypt(b.data(), 40, kEncrypt);
  EXPECT_EQ(a, b);
}

TEST(Blowfish, PasswordHelpersRoundTrip) {
  std::string data = test::SampleData(64, 11);
  const std::string plain = data;
  EncryptWithPassword(data.data(), 64, "secret");
  EXPECT_NE(data, plain);
  DecryptWithPassword(data.data(), 64, "secret");
  EXPECT_EQ(data, plain);
}

}  // namespace
}  // namespace kx
