/*
 * Counts this process's handles by walking the system-wide handle table, and asks
 * GetProcessHandleCount when the table cannot be had.
 */
#include "HandleCount.h"

#include <vector>

namespace mailer_stress {
namespace {

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
  ULONG OwnerPid;
  BYTE ObjectType;
  BYTE HandleFlags;
  USHORT HandleValue;
  PVOID ObjectPointer;
  ULONG AccessMask;
};

// Handles is declared with one element, but Count entries follow in the buffer.
struct HandleTable {
  ULONG Count;
  HandleEntry Handles[1];
};

using QueryFunction = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

DWORD ProcessHandleCount() {
  const auto query = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query) {
    std::vector<unsigned char> buffer(1 << 20);
    for (int attempt = 0; attempt < 6; ++attempt) {
      ULONG needed = 0;
      const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
      // The table did not fit, so the buffer doubles and the query is repeated. Six attempts cover
      // 1, 2, 4, 8, 16 and 32 MiB; after that the fallback below answers.
      if (status == kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (status < 0) break;
      const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
      const DWORD self = GetCurrentProcessId();
      DWORD count = 0;
      for (ULONG i = 0; i < table->Count; ++i)
        if (table->Handles[i].OwnerPid == self) ++count;
      return count;
    }
  }
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

}  // namespace mailer_stress
