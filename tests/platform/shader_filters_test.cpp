// The two ps_1_1 texts the engine assembles at run time, the shadow-map blur and the bloom
// blur, run over a known texture through the interpreter: every pixel must be the weighted sum
// of the four texels its coordinate sets point at, with alpha 0.
#include "shader_test_support.h"

#include <cmath>

namespace {

// A 16 x 8 texture of uneven values, sampled at the nearest texel with clamped addressing.
struct Texture {
    static constexpr int kWidth = 16, kHeight = 8;
    float texel[kHeight][kWidth][4];

    Texture() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                texel[y][x][0] = static_cast<float>((x * 37 + y * 11) % 64) / 63.0f;
                texel[y][x][1] = static_cast<float>((x * 5 + y * 29) % 32) / 31.0f;
                texel[y][x][2] = x == 7 && y == 3 ? 1.0f : 0.0f;  // one bright texel
                texel[y][x][3] = 1.0f;
            }
    }
    const float* at(int x, int y) const {
        x = x < 0 ? 0 : (x >= kWidth ? kWidth - 1 : x);
        y = y < 0 ? 0 : (y >= kHeight ? kHeight - 1 : y);
        return texel[y][x];
    }
    static void sample(const void* context, uint32_t, const float coords[4], float out[4]) {
        const auto* t = static_cast<const Texture*>(context);
        int x = static_cast<int>(std::floor(coords[0] * kWidth)), y = static_cast<int>(std::floor(coords[1] * kHeight));
        const float* v = t->at(x, y);
        for (int c = 0; c < 4; ++c) out[c] = v[c];
    }
};

// Runs `source` for every texel centre with coordinate set i offset by offsets[i] texels and
// compares with weights[i] times those texels.
void expectFilter(const char* source, const int offsets[4][2], const float weights[4]) {
    SHADER_Program program = programOf(source);
    Texture texture;
    SHADER_Sampler sampler;
    sampler.sample = Texture::sample;
    sampler.context = &texture;
    for (int y = 0; y < Texture::kHeight; ++y) {
        for (int x = 0; x < Texture::kWidth; ++x) {
            SHADER_PixelInput input{};
            for (int i = 0; i < 4; ++i) {
                input.texcoord[i][0] = (static_cast<float>(x + offsets[i][0]) + 0.5f) / Texture::kWidth;
                input.texcoord[i][1] = (static_cast<float>(y + offsets[i][1]) + 0.5f) / Texture::kHeight;
                input.texcoord[i][3] = 1.0f;
            }
            SHADER_PixelOutput out;
            ASSERT_TRUE(SHADERVM_runPixel(program, input, nullptr, 0, sampler, nullptr, &out));
            for (int c = 0; c < 3; ++c) {
                float expected = 0.0f;
                for (int i = 0; i < 4; ++i)
                    expected += weights[i] * texture.at(x + offsets[i][0], y + offsets[i][1])[c];
                EXPECT_NEAR(out.color[c], expected, 1e-5f) << "pixel " << x << ", " << y << " channel " << c;
            }
            EXPECT_EQ(out.color[3], 0.0f) << "pixel " << x << ", " << y;
        }
    }
}

// The shadow-map blur averages four diagonal taps; the bloom blur weighs its taps one sixth,
// one third, one third, one sixth, along either direction.
TEST(ShaderFilters, EachFilterIsTheWeightedSumOfItsFourTaps) {
    struct Filter {
        const char* name;
        const char* source;
        int offsets[4][2];
        float weights[4];
    };
    const Filter filters[] = {
        {"shadow-map blur", kShadowBlurText, {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"bloom blur across", kBloomBlurText, {{-3, 0}, {-1, 0}, {1, 0}, {3, 0}}, {0.166f, 0.333f, 0.333f, 0.166f}},
        {"bloom blur down", kBloomBlurText, {{0, -3}, {0, -1}, {0, 1}, {0, 3}}, {0.166f, 0.333f, 0.333f, 0.166f}},
    };
    for (const Filter& filter : filters) {
        SCOPED_TRACE(filter.name);
        expectFilter(filter.source, filter.offsets, filter.weights);
    }
}

TEST(ShaderFilters, AFullWhiteTextureStaysBelowOne) {
    // The weights sum to 0.998 and 1.0: no intermediate leaves the ps_1_1 range.
    SHADER_Program bloom = programOf(kBloomBlurText), blur = programOf(kShadowBlurText);
    SHADER_PixelInput input{};
    SHADER_Sampler white;  // no sampler: every tap reads opaque white
    SHADER_PixelOutput out;
    ASSERT_TRUE(SHADERVM_runPixel(bloom, input, nullptr, 0, white, nullptr, &out));
    EXPECT_NEAR(out.color[0], 0.998f, 1e-6f);
    ASSERT_TRUE(SHADERVM_runPixel(blur, input, nullptr, 0, white, nullptr, &out));
    EXPECT_FLOAT_EQ(out.color[1], 1.0f);
    EXPECT_EQ(out.color[3], 0.0f);
}

}  // namespace
