// The lean span's row loop (see pixel_span.cpp). Included there twice, in two namespaces: once
// as it stands and once compiled for AVX2, each with its own leanSample (the texture read of
// four pixels, taken inline); no include guard for that reason.

template <bool Depth, int Write>
void leanSpan(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    const int stageCount = d.leanCount;
    // The second stage is copied even for a one-stage draw, but it is only run or sampled when
    // stageCount is above 1.
    const LeanStage lean0 = d.lean[0], lean1 = d.lean[1];
    const bool sample0 = lean0.sample, sample1 = stageCount > 1 && lean1.sample;
    const bool linear0 = lean0.linear, linear1 = lean1.linear;
    const bool clampDiffuse = d.leanClampDiffuse;
    // The varyings arrive already multiplied by q, as the triangle set-up made them, so they step
    // linearly along the row and must be divided by q again at each pixel.
    __m128 vqDiffuse = _mm_loadu_ps(s.vq + kVaryingDiffuse);
    const __m128 stepDiffuse = _mm_loadu_ps(s.dvqdx + kVaryingDiffuse);
    __m128 vq0 = _mm_setzero_ps(), step0 = _mm_setzero_ps(), vq1 = _mm_setzero_ps(), step1 = _mm_setzero_ps();
    if (sample0) {
        vq0 = _mm_loadu_ps(s.vq + kVaryingTexture);
        step0 = _mm_loadu_ps(s.dvqdx + kVaryingTexture);
    }
    if (sample1) {
        vq1 = _mm_loadu_ps(s.vq + kVaryingTexture + 4);
        step1 = _mm_loadu_ps(s.dvqdx + kVaryingTexture + 4);
    }
    const bool fogFactor = d.fogFactor;
    float fog = fogFactor ? s.vq[kVaryingFog] : 0.0f;
    const float dfog = fogFactor ? s.dvqdx[kVaryingFog] : 0.0f;
    // Both row pointers address column 0 of the row, not s.x0, so they are indexed by the absolute
    // x.
    uint8_t* colour = px.target->bits.data() + static_cast<size_t>(s.y) * px.target->pitch;
    float* depthRow =
        px.depthBuffer ? px.depthBuffer->depth.data() + static_cast<size_t>(s.y) * px.depthBuffer->width : nullptr;
    // With Depth false both flags are constant false, so the depth code drops out of that
    // instantiation. With either flag set, depthRow must not be null: nothing below checks it.
    const bool depthTest = Depth && px.depthTest;
    const bool depthWrite = Depth && px.depthWrite;
    const bool useZ = depthTest || depthWrite;
    const DWORD depthFunc = px.depthFunc;
    const bool alphaTest = px.alphaTest;
    const __m128 alphaRef = _mm_set1_ps(static_cast<float>(px.alphaRef));
    const __m128i opaque = _mm_set1_epi32(d.opaqueAlpha ? static_cast<int>(0xFF000000u) : 0);
    const Quad factor = broadcastQuad(px.textureFactor);
    const SamplerSetup& sampler0 = px.samplers[0];
    const SamplerSetup& sampler1 = px.samplers[1];

    // The lanes of one group of four varyings, stepped pixel by pixel as the other spans step them,
    // transposed to one register a component.
    auto lanes = [](__m128 & vq, __m128 step, __m128 out[4]) __attribute__((always_inline)) {
        out[0] = vq;
        out[1] = _mm_add_ps(out[0], step);
        out[2] = _mm_add_ps(out[1], step);
        out[3] = _mm_add_ps(out[2], step);
        // Leaves vq at the first pixel of the next group, so this must run once for every group,
        // even one that ends up drawing nothing.
        vq = _mm_add_ps(out[3], step);
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    };
    auto stage = [&](const LeanStage& st, Quad& current, const Quad& diffuse, const Quad& texture)
        __attribute__((always_inline)) {
        // Built apart from current, so that each channel still reads the previous stage's output
        // while the others are being replaced.
        Quad result;
        for (int k = 0; k < 3; ++k) {
            result.c[k] = leanOperate(st.colorOp, leanSource(st.colorArg[0], k, current, diffuse, texture, factor),
                                      leanSource(st.colorArg[1], k, current, diffuse, texture, factor));
        }
        result.c[3] = st.alphaOp == D3DTOP_DISABLE
                          ? current.c[3]
                          : leanOperate(st.alphaOp, leanSource(st.alphaArg[0], 3, current, diffuse, texture, factor),
                                        leanSource(st.alphaArg[1], 3, current, diffuse, texture, factor));
        current = result;
    };

    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; x += 4) {
        // The last group may be short: a span from 10 to 15 gives n = 4 at x = 10, then n = 2 at x
        // = 14.
        const int n = std::min(4, s.x1 - x + 1);
        const float q1 = q + s.dqdx, q2 = q1 + s.dqdx, q3 = q2 + s.dqdx;
        const __m128 qv = _mm_setr_ps(q, q1, q2, q3);
        q = q3 + s.dqdx;
        __m128 clamped = _mm_setzero_ps();
        if (useZ) {
            const float z1 = z + s.dzdx, z2 = z1 + s.dzdx, z3 = z2 + s.dzdx;
            // Only the copy is clamped; z itself steps on unclamped, so a span that starts below 0
            // still reaches the right depth further along.
            clamped = _mm_min_ps(_mm_max_ps(_mm_setr_ps(z, z1, z2, z3), _mm_setzero_ps()), _mm_set1_ps(1.0f));
            z = z3 + s.dzdx;
        }
        __m128 fogv = _mm_setzero_ps();
        if (fogFactor) {
            const float f1 = fog + dfog, f2 = f1 + dfog, f3 = f2 + dfog;
            fogv = _mm_setr_ps(fog, f1, f2, f3);
            fog = f3 + dfog;
        }
        Quad diffuse, coords0{}, coords1{};
        // All the steppers move on before the first continue below; a group skipped earlier than
        // this would shift every later pixel of the row.
        lanes(vqDiffuse, stepDiffuse, diffuse.c);
        if (sample0) lanes(vq0, step0, coords0.c);
        if (sample1) lanes(vq1, step1, coords1.c);
        // One bit a pixel, the leftmost lowest: n = 2 gives binary 0011. Later tests only clear
        // bits, so lanes past the span's end never come alive.
        int live = (1 << n) - 1;
        if (depthTest) {
            if (n == 4) {
                // Four stored depths are loaded only for a full group; a short one is compared
                // pixel by pixel, as a wide load could run past the end of the buffer on its last
                // row.
                live &= compareWide(depthFunc, clamped, _mm_loadu_ps(depthRow + x));
            } else {
                alignas(16) float zs[4];
                _mm_store_ps(zs, clamped);
                for (int j = 0; j < n; ++j) {
                    if (!PIXELOPS_compare(depthFunc, zs[j], depthRow[x + j])) live &= ~(1 << j);
                }
            }
            if (live == 0) continue;
        }
        const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), qv);
        for (__m128& c : diffuse.c) c = _mm_mul_ps(c, w);
        if (clampDiffuse) {
            for (__m128& c : diffuse.c) c = saturateWide(c);
        }

        Quad current = diffuse;
        // A first stage that samples nothing reads its texture as opaque white.
        Quad texture = {{_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)}};
        if (sample0) leanSample(sampler0, linear0, _mm_mul_ps(coords0.c[0], w), _mm_mul_ps(coords0.c[1], w), texture.c);
        stage(lean0, current, diffuse, texture);
        if (stageCount > 1) {
            if (sample1)
                leanSample(sampler1, linear1, _mm_mul_ps(coords1.c[0], w), _mm_mul_ps(coords1.c[1], w), texture.c);
            stage(lean1, current, diffuse, texture);
        }

        // Alpha is compared as a whole byte value, on the same scale as alphaRef. This comes
        // before the depth write, so a rejected pixel leaves the depth buffer as it was.
        if (alphaTest) live &= compareWide(px.alphaFunc, _mm_cvtepi32_ps(toBytesWide(current.c[3])), alphaRef);
        if (fogFactor) {
            // The factor is the share of the pixel's own colour: 0.25 keeps a quarter of it and
            // takes three quarters from the fog colour. Alpha is not fogged.
            const __m128 f = saturateWide(_mm_mul_ps(fogv, w));
            const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), f);
            for (int k = 0; k < 3; ++k) {
                current.c[k] = _mm_add_ps(_mm_mul_ps(f, current.c[k]), _mm_mul_ps(rest, _mm_set1_ps(px.fogColor[k])));
            }
        }
        if (live == 0) continue;
        if (depthWrite) {
            // All four bits set implies n = 4, so the wide store stays inside the span. Otherwise
            // only live lanes are stored: binary 0101 writes x and x + 2 and leaves x + 1 alone.
            if (live == 0xF) {
                _mm_storeu_ps(depthRow + x, clamped);
            } else {
                alignas(16) float zs[4];
                _mm_store_ps(zs, clamped);
                for (int j = 0; j < n; ++j) {
                    if (live & (1 << j)) depthRow[x + j] = zs[j];
                }
            }
        }
        storeQuad<Write>(px, colour, x, s.y, n, live, current, opaque);
    }
}
