/*
 * Element-wise loops over float arrays of n elements and over three-float vectors, working only on
 * memory the caller passes in except for vec_alloc, which takes zeroed storage from the port
 * layer's allocator. The in-place vec3 helpers pass the same struct as both output and input to
 * their _to variants, which build the whole result before storing, so writing into an input still
 * uses its old values.
 */
#include "vec.h"

#include <cmath>
#include <cstring>

#include "tavrel_port.h"

namespace {

// Upper is applied before lower, so when lower exceeds upper the result is always lower: v = 5,
// upper = 1, lower = 3 gives 1, then 3.
float clamp_one(float v, float upper, float lower)
{
    if (v > upper) v = upper;
    if (v < lower) v = lower;
    return v;
}

}  // namespace

float *vec_alloc(int n)
{
    if (n <= 0) return nullptr;
    // The count is widened to size_t before multiplying, so a large n such as 600 million (2.4e9
    // bytes) does not overflow int.
    const size_t bytes = (size_t)n * sizeof(float);
    float *a = (float *)tavrel_malloc(bytes);
    // Zeroing happens only on success; a failed allocation returns null untouched.
    if (a) std::memset(a, 0, bytes);
    return a;
}

void vec_copy(float *dst, const float *src, int n)
{
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void vec_fill(float *a, float value, int n)
{
    for (int i = 0; i < n; ++i) a[i] = value;
}

void vec_add(float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i) a[i] += b[i];
}

void vec_add_to(float *out, const float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void vec_sub(float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i) a[i] -= b[i];
}

void vec_sub_to(float *out, const float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void vec_scale(float *a, float k, int n)
{
    for (int i = 0; i < n; ++i) a[i] *= k;
}

void vec_scale_to(float *out, const float *a, float k, int n)
{
    for (int i = 0; i < n; ++i) out[i] = k * a[i];
}

float vec_dot(const float *a, const float *b, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

float vec_norm(const float *a, int n)
{
    return std::sqrt(vec_dot(a, a, n));
}

void vec_normalize(float *a, int n)
{
    const float ss = vec_dot(a, a, n);
    // The negated comparison also catches NaN, so a zero vector or one holding NaN is left
    // unchanged instead of being divided by zero or NaN.
    if (!(ss > 0.0f)) return;
    const float norm = std::sqrt(ss);
    // The square root is taken once and every element is divided by it.
    for (int i = 0; i < n; ++i) a[i] /= norm;
}

void vec_clamp(float *a, float upper, float lower, int n)
{
    for (int i = 0; i < n; ++i) a[i] = clamp_one(a[i], upper, lower);
}

float vec_sum(const float *a, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += a[i];
    return s;
}

float vec_mean(const float *a, int n)
{
    // Negative counts also give NaN; otherwise the mean is the sum over n, e.g. {1, 2, 3} gives 6
    // / 3 = 2.
    if (n <= 0) return std::nanf("");
    return vec_sum(a, n) / (float)n;
}

void vec3_copy(vec3_t *dst, const vec3_t *src)
{
    *dst = *src;
}

void vec3_fill(vec3_t *a, float value)
{
    a->x = a->y = a->z = value;
}

void vec3_add(vec3_t *a, const vec3_t *b)
{
    // Passing a as both output and input works because vec3_add_to reads every component before
    // the store.
    vec3_add_to(a, a, b);
}

void vec3_add_to(vec3_t *out, const vec3_t *a, const vec3_t *b)
{
    *out = vec3_t{a->x + b->x, a->y + b->y, a->z + b->z};
}

void vec3_sub(vec3_t *a, const vec3_t *b)
{
    vec3_sub_to(a, a, b);
}

void vec3_sub_to(vec3_t *out, const vec3_t *a, const vec3_t *b)
{
    *out = vec3_t{a->x - b->x, a->y - b->y, a->z - b->z};
}

void vec3_scale(vec3_t *a, float k)
{
    vec3_scale_to(a, a, k);
}

void vec3_scale_to(vec3_t *out, const vec3_t *a, float k)
{
    *out = vec3_t{k * a->x, k * a->y, k * a->z};
}

float vec3_dot(const vec3_t *a, const vec3_t *b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void vec3_cross(const vec3_t *a, const vec3_t *b, vec3_t *out)
{
    // Built whole before the store: out may be a or b.
    *out = vec3_t{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

float vec3_norm(const vec3_t *a)
{
    return std::sqrt(vec3_dot(a, a));
}

void vec3_normalize(vec3_t *a)
{
    const float ss = vec3_dot(a, a);
    // Same zero and NaN guard as vec_normalize.
    if (!(ss > 0.0f)) return;
    const float norm = std::sqrt(ss);
    a->x /= norm;
    a->y /= norm;
    a->z /= norm;
}

void vec3_clamp(vec3_t *a, float upper, float lower)
{
    // Each component goes through the same upper-then-lower order as vec_clamp.
    a->x = clamp_one(a->x, upper, lower);
    a->y = clamp_one(a->y, upper, lower);
    a->z = clamp_one(a->z, upper, lower);
}
