// Offsets and constants of the PE/COFF image format shared by the resource reader and writer.
#pragma once

#include <cstdint>

namespace kx::pe::format {

// MS-DOS header.
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosNewHeaderOffset = 0x3C;  // e_lfanew

// "PE\0\0" and the COFF file header that follows it.
constexpr uint32_t kSignatureSize = 4;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kFileMachine = 0;
constexpr uint32_t kFileNumberOfSections = 2;
constexpr uint32_t kFileTimeDateStamp = 4;
constexpr uint32_t kFilePointerToSymbolTable = 8;
constexpr uint32_t kFileSizeOfOptionalHeader = 16;
constexpr uint32_t kFileCharacteristics = 18;

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFile32BitMachine = 0x0100;
constexpr uint16_t kFileDll = 0x2000;

// Optional header; the fields below sit at the same offsets in PE32 and PE32+.
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;
constexpr uint32_t kOptMagic = 0;
constexpr uint32_t kOptSizeOfInitializedData = 8;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptCheckSum = 64;
// Where NumberOfRvaAndSizes and the data directories start.
constexpr uint32_t kOptNumberOfRvaAndSizes32 = 92;
constexpr uint32_t kOptNumberOfRvaAndSizes64 = 108;
constexpr uint32_t kOptDataDirectories32 = 96;
constexpr uint32_t kOptDataDirectories64 = 112;
constexpr uint32_t kDataDirectorySize = 8;
constexpr uint32_t kStandardDataDirectories = 16;

constexpr uint32_t kDirCertificate = 4;  // its address is a file offset, not an RVA
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirDebug = 6;
constexpr uint32_t kDirBoundImport = 11;

// Section header.
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSecName = 0;
constexpr uint32_t kSecVirtualSize = 8;
constexpr uint32_t kSecVirtualAddress = 12;
constexpr uint32_t kSecSizeOfRawData = 16;
constexpr uint32_t kSecPointerToRawData = 20;
constexpr uint32_t kSecCharacteristics = 36;
constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionMemRead = 0x40000000;

// Debug directory entry: PointerToRawData is a file offset.
constexpr uint32_t kDebugEntrySize = 28;
constexpr uint32_t kDebugPointerToRawData = 24;

// Resource directory table, its entries and data entries.
constexpr uint32_t kResDirHeaderSize = 16;
constexpr uint32_t kResDirNamedCount = 12;
constexpr uint32_t kResDirIdCount = 14;
constexpr uint32_t kResEntrySize = 8;
constexpr uint32_t kResDataEntrySize = 16;
constexpr uint32_t kResHighBit = 0x80000000;

}  // namespace kx::pe::format
