// Named sections: created and found by name, mapped by several views,
// names kept as keys.
#include "platform/win/filemapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace {

TEST(FileMapping, SectionIsFoundByNameAndSharedByItsViews) {
  // INVALID_HANDLE_VALUE asks for a section with no file of the caller's behind it; 100 is its
  // size in bytes.
  HANDLE made = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, L"section one");
  ASSERT_NE(made, nullptr);
  // A length of 0 maps the section from the offset to its end.
  auto* writer = static_cast<char*>(MapViewOfFile(made, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(writer, nullptr);
  std::strcpy(writer, "hello");
  HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, L"section one");
  ASSERT_NE(opened, nullptr);
  const auto* reader = static_cast<const char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 100));
  ASSERT_NE(reader, nullptr);
  EXPECT_STREQ(reader, "hello");
  // Creating under a taken name succeeds and gives a further handle to the existing section; the
  // last error tells this from a new one. The extra handle needs its own CloseHandle.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, L"section one");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(UnmapViewOfFile(reader));
  EXPECT_FALSE(UnmapViewOfFile(reader));
  EXPECT_TRUE(UnmapViewOfFile(writer));
  EXPECT_TRUE(CloseHandle(opened));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(made));
}

// Names as long as a deep folder's pseudo file name: each is its own
// section, also where one name is another's beginning, up to the longest
// allowed name; one character more is refused.
TEST(FileMapping, LongNamesAreSectionsOfTheirOwn) {
  // The lengths are 31, 32, 121, 128 and 255 characters. The first name is the beginning of the
  // second, and the third of the fourth, so cutting names at 31 or 121 characters would turn two
  // of them into the same key.
  const std::wstring folder = L"?work?runs?" + std::wstring(100, L'a') + L"?pipe copy";
  const std::wstring names[] = {std::wstring(31, L'q'), std::wstring(32, L'q'), folder, folder + L"?output",
                                std::wstring(255, L'z')};
  std::vector<HANDLE> made;
  for (size_t i = 0; i < std::size(names); ++i) {
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, names[i].c_str());
    ASSERT_NE(h, nullptr) << names[i].size();
    // Success as the last error means the section is new; ERROR_ALREADY_EXISTS would mean that the
    // name ran into an earlier one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << names[i].size();
    auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // Marks the sections 'A' to 'E', for the second loop to find under the same names.
    view[0] = static_cast<char>('A' + i);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The handle stays open because a section lives as long as a handle or view refers to it.
    // Closed here, it would be gone before the second loop opens it by name.
    made.push_back(h);
  }
  for (size_t i = 0; i < std::size(names); ++i) {
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, names[i].c_str());
    ASSERT_NE(h, nullptr) << names[i].size();
    const auto* view = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 16));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], static_cast<char>('A' + i)) << names[i].size();
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(h));
  }
  const std::wstring too_long(256, L'z');
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, too_long.c_str()), nullptr);
  for (HANDLE h : made) EXPECT_TRUE(CloseHandle(h));
}

TEST(FileMapping, RefusedRequests) {
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"no such section"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"empty"), nullptr);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, nullptr), nullptr);
  HANDLE pathlike = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, L"../../etc/x");
  ASSERT_NE(pathlike, nullptr);  // a key, never a path
  // The section has 10 bytes, so a view of 11 runs past its end.
  EXPECT_EQ(MapViewOfFile(pathlike, FILE_MAP_READ, 0, 0, 11), nullptr);
  CloseHandle(pathlike);
  EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x7), FILE_MAP_READ, 0, 0, 0), nullptr);
}

}  // namespace
