// A fresh stand-in with the efiexec module initialised, for each test.
#ifndef BOOT_TESTS_EFIEXEC_FIXTURE_H
#define BOOT_TESTS_EFIEXEC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <grub/err.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"
}

class EfiexecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    efi_sim_reset();
    grub_efiexec_init(&module_);
    loader_ = efi_sim_registered_loader();
    ASSERT_NE(loader_, nullptr);
  }

  void TearDown() override {
    if (View().source) loader_->unload_image(grub_efi_image_handle);
    grub_efiexec_fini();
    EXPECT_EQ(module_.ref_count, 0);
    EXPECT_EQ(efi_sim_heap_live(), 0u);
    EXPECT_EQ(efi_sim_page_allocations(), 0u);
    EXPECT_EQ(efi_sim_bad_page_frees(), 0u);
    EXPECT_EQ(efi_sim_bad_unrefs(), 0u);
    // The counters are checked before this reset, which would zero them.
    efi_sim_reset();
  }

  static efiexec_view View() {
    efiexec_view v;
    efiexec_view_get(&v);
    return v;
  }

  grub_efi_status_t Load(std::vector<uint8_t>& image, grub_efi_device_path_t* path = nullptr) {
    // Clearing the handle and the error state first means that what a test sees afterwards comes
    // from this call.
    handle_ = nullptr;
    grub_errno = GRUB_ERR_NONE;
    grub_errmsg[0] = '\0';
    return loader_->load_image(0, grub_efi_image_handle, path, image.data(), image.size(),
                               &handle_);
  }

  grub_efi_status_t Start() {
    grub_errno = GRUB_ERR_NONE;
    grub_errmsg[0] = '\0';
    return loader_->start_image(handle_, nullptr, nullptr);
  }

  grub_efi_status_t Unload() {
    grub_errno = GRUB_ERR_NONE;
    grub_errmsg[0] = '\0';
    return loader_->unload_image(handle_);
  }

  // Every byte of the page allocation outside base .. base + SizeOfImage
  // still holds the stand-in's fill.
  static void ExpectNothingWrittenOutsideImage() {
    efiexec_view v = View();
    if (!v.pages) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v.pages);
    size_t total = size_t{v.page_count} * EFI_SIM_PAGE_SIZE;
    // With four pages, a base 4096 bytes in and an image of 8192 bytes, offsets 0 to 4095 and
    // 12288 to 16383 are checked.
    size_t lo = v.base - v.pages, hi = lo + v.image_size;
    for (size_t i = 0; i < total; i++) {
      if (i >= lo && i < hi) continue;
      ASSERT_EQ(p[i], EFI_SIM_PAGE_FILL) << "written at page offset " << i;
    }
  }

  static std::vector<std::string> DebugTexts() {
    std::vector<std::string> out;
    for (grub_size_t i = 0; i < efi_sim_debug_count(); i++)
      out.push_back(efi_sim_debug_line(i)->text);
    return out;
  }

  struct grub_dl module_ = {"efiexec", 0};
  const grub_efi_loader_t* loader_ = nullptr;
  grub_efi_handle_t handle_ = nullptr;
};

// UEFI error codes have the top bit set, with the error's number below it.
constexpr grub_efi_status_t kLoadError = 0x8000000000000001ULL;
constexpr grub_efi_status_t kInvalidParameter = 0x8000000000000002ULL;
constexpr grub_efi_status_t kUnsupported = 0x8000000000000003ULL;
constexpr grub_efi_status_t kOutOfResources = 0x8000000000000009ULL;

#endif
