// Blowfish: key schedule, block function and the CBC passes of the TCryptor family.
#include "streams/qvBlowFish.h"

#include <cstring>

namespace kx {

namespace {

inline uint32_t LoadBE(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// --- TCryptor, TCryptor64

void TCryptor::SetIV(const void* iv) {
  // Copies as many bytes as the chaining vector holds, so iv must point at one whole block (8
  // bytes for the 64-bit cryptors).
  std::memcpy(chain_.data(), iv, chain_.size());
}

// Generic CBC over CryptBlock. Encrypting XORs each plaintext block with the chain, runs the block
// function, then makes the ciphertext the next chain. Decrypting runs the block function first and
// XORs afterwards. A buffer under 8 bytes is left as is, and the length % 8 tail is never touched:
// length 20 processes two blocks and leaves 4 bytes.
void TCryptor64::Crypt(void* buffer, int32_t length, int encrypt) {
  if (length < 8) return;
  auto* block = static_cast<uint8_t*>(buffer);
  const int32_t blocks = length / 8;
  try {
    for (int32_t i = 0; i < blocks; ++i, block += 8) {
      if (encrypt == kEncrypt) {
        for (int j = 0; j < 8; ++j)
          block[j] ^= chain_[j];
        CryptBlock(block, kEncrypt);
        std::memcpy(chain_.data(), block, 8);
      } else {
        // The ciphertext is saved before CryptBlock overwrites it in place, because it is the
        // chain for the next block.
        uint8_t cipher[8];
        std::memcpy(cipher, block, 8);
        CryptBlock(block, kDecrypt);
        for (int j = 0; j < 8; ++j)
          block[j] ^= chain_[j];
        std::memcpy(chain_.data(), cipher, 8);
      }
    }
  } catch (...) {
    // A failing block cipher leaves the blocks before the failure processed.
  }
}

void TCryptor64::CryptFromStart(void* buffer, int32_t length, int encrypt) {
  // Zeroing the chain makes the result independent of earlier Crypt calls on the same object.
  std::memset(chain_.data(), 0, chain_.size());
  Crypt(buffer, length, encrypt);
}

// --- TBlowfish

TBlowfish::TBlowfish() {
  // p_ takes the first 18 words of the table and s_ the following 1024, so even an unkeyed object
  // has the initial tables.
  std::memcpy(p_, kBlowfishInit, sizeof p_);
  std::memcpy(s_, kBlowfishInit + 18, sizeof s_);
}

void TBlowfish::SetKey(const std::string& key) {
  key_ = key;
  // Resetting the tables first makes SetKey give the same schedule whatever key was set before.
  std::memcpy(p_, kBlowfishInit, sizeof p_);
  std::memcpy(s_, kBlowfishInit + 18, sizeof s_);
  const size_t n = key.size();
  if (n == 0) return;
  // Key bytes are taken cyclically, four per word, first byte most significant; only the first
  // 72 bytes can reach the 18 words.
  size_t j = 0;
  for (uint32_t& word : p_) {
    uint32_t data = 0;
    for (int k = 0; k < 4; ++k, ++j)
      data = (data << 8) | static_cast<uint8_t>(key[j % n]);
    word ^= data;
  }
  // Starting from an all-zero block, each encryption under the partly replaced tables yields the
  // next two words, so each later pair depends on all earlier ones. The P-array takes 9
  // encryptions, then the S-boxes take 512.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptWords(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (int i = 0; i < 1024; i += 2) {
    EncryptWords(left, right);
    s_[i] = left;
    s_[i + 1] = right;
  }
}

// Sixteen Feistel rounds alternate between the halves, with p_[0] mixed in before and p_[17]
// after; the last two assignments undo the final round's swap.
void TBlowfish::EncryptWords(uint32_t& left, uint32_t& right) const {
  uint32_t a = left ^ p_[0];
  uint32_t b = right;
  b ^= F(a) ^ p_[1];
  a ^= F(b) ^ p_[2];
  b ^= F(a) ^ p_[3];
  a ^= F(b) ^ p_[4];
  b ^= F(a) ^ p_[5];
  a ^= F(b) ^ p_[6];
  b ^= F(a) ^ p_[7];
  a ^= F(b) ^ p_[8];
  b ^= F(a) ^ p_[9];
  a ^= F(b) ^ p_[10];
  b ^= F(a) ^ p_[11];
  a ^= F(b) ^ p_[12];
  b ^= F(a) ^ p_[13];
  a ^= F(b) ^ p_[14];
  b ^= F(a) ^ p_[15];
  a ^= F(b) ^ p_[16];
  left = b ^ p_[17];
  right = a;
}

// The same rounds as EncryptWords with the P-array read backwards, p_[17] first and p_[0] last,
// which undoes EncryptWords under the same tables.
void TBlowfish::DecryptWords(uint32_t& left, uint32_t& right) const {
  uint32_t a = left ^ p_[17];
  uint32_t b = right;
  b ^= F(a) ^ p_[16];
  a ^= F(b) ^ p_[15];
  b ^= F(a) ^ p_[14];
  a ^= F(b) ^ p_[13];
  b ^= F(a) ^ p_[12];
  a ^= F(b) ^ p_[11];
  b ^= F(a) ^ p_[10];
  a ^= F(b) ^ p_[9];
  b ^= F(a) ^ p_[8];
  a ^= F(b) ^ p_[7];
  b ^= F(a) ^ p_[6];
  a ^= F(b) ^ p_[5];
  b ^= F(a) ^ p_[4];
  a ^= F(b) ^ p_[3];
  b ^= F(a) ^ p_[2];
  a ^= F(b) ^ p_[1];
  left = b ^ p_[0];
  right = a;
}

void TBlowfish::DecryptWords4(uint32_t (&left)[4], uint32_t (&right)[4]) const {
  uint32_t a[4], b[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = left[k] ^ p_[17];
    b[k] = right[k];
  }
  // Each pass does two rounds for all four blocks, with round and round - 1 running from 16,15
  // down to 2,1; eight passes give the sixteen rounds of DecryptWords.
  for (int round = 16; round > 0; round -= 2) {
    for (int k = 0; k < 4; ++k)
      b[k] ^= F(a[k]) ^ p_[round];
    for (int k = 0; k < 4; ++k)
      a[k] ^= F(b[k]) ^ p_[round - 1];
  }
  for (int k = 0; k < 4; ++k) {
    left[k] = b[k] ^ p_[0];
    right[k] = a[k];
  }
}

// Both halves are read big-endian, so the byte order in the buffer matches the word order the
// rounds use.
void TBlowfish::CryptBlock(uint8_t* block, int encrypt) {
  uint32_t left = LoadBE(block);
  uint32_t right = LoadBE(block + 4);
  if (encrypt == kEncrypt)
    EncryptWords(left, right);
  else
    DecryptWords(left, right);
  StoreBE(block, left);
  StoreBE(block + 4, right);
}

void TBlowfish::Crypt(void* buffer, int32_t length, int encrypt) {
  if (length < 8) return;
  auto* block = static_cast<uint8_t*>(buffer);
  // end rounds length down to whole blocks, so trailing bytes stay untouched as in
  // TCryptor64::Crypt.
  const uint8_t* const end = block + static_cast<size_t>(length / 8) * 8;
  // The chain is held in two words during the loops and written back to chain_ only at the end, so
  // the next call continues from the last ciphertext block.
  uint32_t chainLeft = LoadBE(chain_.data());
  uint32_t chainRight = LoadBE(chain_.data() + 4);
  if (encrypt == kEncrypt) {
    for (; block != end; block += 8) {
      uint32_t left = LoadBE(block) ^ chainLeft;
      uint32_t right = LoadBE(block + 4) ^ chainRight;
      EncryptWords(left, right);
      StoreBE(block, left);
      StoreBE(block + 4, right);
      chainLeft = left;
      chainRight = right;
    }
  } else {
    // CBC decryption has no chain between the block functions: four blocks at a time let the
    // processor overlap their rounds.
    for (; end - block >= 32; block += 32) {
      // Each group keeps its four ciphertext blocks: block k is XORed with ciphertext k - 1, or
      // for k = 0 with the chain from before the group.
      uint32_t left[4], right[4], cipherLeft[4], cipherRight[4];
      for (int k = 0; k < 4; ++k) {
        cipherLeft[k] = left[k] = LoadBE(block + 8 * k);
        cipherRight[k] = right[k] = LoadBE(block + 8 * k + 4);
      }
      DecryptWords4(left, right);
      for (int k = 0; k < 4; ++k) {
        StoreBE(block + 8 * k, left[k] ^ chainLeft);
        StoreBE(block + 8 * k + 4, right[k] ^ chainRight);
        chainLeft = cipherLeft[k];
        chainRight = cipherRight[k];
      }
    }
    // Whole blocks left after the groups of four go through one at a time: 7 blocks give one group
    // here and three single blocks.
    for (; block != end; block += 8) {
      const uint32_t cipherLeft = LoadBE(block);
      const uint32_t cipherRight = LoadBE(block + 4);
      uint32_t left = cipherLeft, right = cipherRight;
      DecryptWords(left, right);
      StoreBE(block, left ^ chainLeft);
      StoreBE(block + 4, right ^ chainRight);
      chainLeft = cipherLeft;
      chainRight = cipherRight;
    }
  }
  StoreBE(chain_.data(), chainLeft);
  StoreBE(chain_.data() + 4, chainRight);
}

// --- one-shot helpers

void DecryptWithPassword(void* buffer, int32_t length, const std::string& password) {
  // The constructor runs SetKey, and a new object's chain is zero, so each call works from a zero
  // chaining vector under that password.
  TBlowfish cipher(password);
  cipher.Decrypt(buffer, length);
}

void EncryptWithPassword(void* buffer, int32_t length, const std::string& password) {
  TBlowfish cipher(password);
  cipher.Encrypt(buffer, length);
}

}  // namespace kx
