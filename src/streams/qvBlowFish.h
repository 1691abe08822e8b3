// Block ciphers with a chaining vector: the TCryptor family, Blowfish in CBC mode, and the
// one-shot password decryption used by the password checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

// Values of the encrypt flag of CryptBlock and Crypt: 1 encrypts, every other value decrypts.
inline constexpr int kEncrypt = 1;
inline constexpr int kDecrypt = 0;

// Any block cipher with a chaining vector of one block, zero at construction.
class TCryptor {
 public:
  explicit TCryptor(int blockSize) : chain_(static_cast<size_t>(blockSize), 0) {}
  virtual ~TCryptor() = default;
  TCryptor(const TCryptor&) = delete;
  TCryptor& operator=(const TCryptor&) = delete;

  virtual std::string GetKey() const = 0;
  virtual void SetKey(const std::string& key) = 0;
  virtual int BlockSize() const = 0;
  // One block in place, without chaining.
  virtual void CryptBlock(uint8_t* block, int encrypt) = 0;
  // The chained mode over the whole blocks of buffer, in place; trailing bytes stay as they are.
  // Continues from the chaining vector the previous call left.
  virtual void Crypt(void* buffer, int32_t length, int encrypt) = 0;
  // Resets the chaining vector to zero, then Crypt.
  virtual void CryptFromStart(void* buffer, int32_t length, int encrypt) = 0;

  void Encrypt(void* buffer, int32_t length) { Crypt(buffer, length, kEncrypt); }
  void Decrypt(void* buffer, int32_t length) { Crypt(buffer, length, kDecrypt); }
  // Copies one block from iv into the chaining vector.
  void SetIV(const void* iv);
  const std::vector<uint8_t>& ChainingVector() const { return chain_; }

 protected:
  std::vector<uint8_t> chain_;
};

// 64-bit blocks and the CBC pass over CryptBlock.
class TCryptor64 : public TCryptor {
 public:
  TCryptor64() : TCryptor(8) {}
  int BlockSize() const override { return 8; }
  void Crypt(void* buffer, int32_t length, int encrypt) override;
  void CryptFromStart(void* buffer, int32_t length, int encrypt) override;
};

// Blowfish keyed directly by the key text (up to 72 bytes take part; an empty key leaves the
// initial tables). Crypt is a tight CBC loop with the block function inlined.
class TBlowfish final : public TCryptor64 {
 public:
  TBlowfish();
  explicit TBlowfish(const std::string& key) : TBlowfish() { SetKey(key); }

  std::string GetKey() const override { return key_; }
  void SetKey(const std::string& key) override;
  void CryptBlock(uint8_t* block, int encrypt) override;
  void Crypt(void* buffer, int32_t length, int encrypt) override;

  // The block function on two 32-bit halves.
  void EncryptWords(uint32_t& left, uint32_t& right) const;
  void DecryptWords(uint32_t& left, uint32_t& right) const;
  // DecryptWords on four independent blocks at once.
  void DecryptWords4(uint32_t (&left)[4], uint32_t (&right)[4]) const;

 private:
  uint32_t F(uint32_t x) const {
    return ((s_[x >> 24] + s_[256 + ((x >> 16) & 255)]) ^ s_[512 + ((x >> 8) & 255)]) +
           s_[768 + (x & 255)];
  }

  uint32_t p_[18];
  uint32_t s_[1024];
  std::string key_;
};

// The initial P-array (18 words) followed by the four S-boxes (1,024 words).
extern const uint32_t kBlowfishInit[18 + 1024];

// Decrypts buffer in place with Blowfish CBC from a zero chaining vector under password.
void DecryptWithPassword(void* buffer, int32_t length, const std::string& password);
// The counterpart used by the writers: encrypts in place the same way.
void EncryptWithPassword(void* buffer, int32_t length, const std::string& password);

}  // namespace kx
