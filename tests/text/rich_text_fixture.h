// Shared set-up of the rich-text tests: a code mode per test, no image
// provider left behind, and a provider with a few known images.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "keel/text/rich_text.h"

class RichTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        keel::ClearImageSizeProvider(&images);
        keel::SetTextCodeMode(0);
    }

    // Image 1: 16 x 16 pixels; image 2: 8 x 40; image 3: 5 x 16; image 4:
    // 16 x 48; others unknown.
    struct Images : keel::IImageSizeProvider {
        int32_t GetImageSize(uint16_t n, int32_t* w, int32_t* h) override {
            if (n == 1) return *w = 16, *h = 16, 1;
            if (n == 2) return *w = 8, *h = 40, 1;
            if (n == 3) return *w = 5, *h = 16, 1;
            if (n == 4) return *w = 16, *h = 48, 1;
            return 0;
        }
    } images;

    static int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }
};
