// Element-wise helpers on float arrays (`vec_`, n elements) and three-float vectors (`vec3_`).
// Counts of 0 or below do nothing (sums, dots and norms give 0).
#ifndef QUORSEL_VEC_H
#define QUORSEL_VEC_H

struct vec3_t {
    float x;
    float y;
    float z;
};

// n zeroed floats from the port layer's tavrel_malloc (release with tavrel_free); null when
// n is not positive or the allocation fails.
float *vec_alloc(int n);

void vec_copy(float *dst, const float *src, int n);
void vec_fill(float *a, float value, int n);
void vec_add(float *a, const float *b, int n);
void vec_add_to(float *out, const float *a, const float *b, int n);
void vec_sub(float *a, const float *b, int n);
void vec_sub_to(float *out, const float *a, const float *b, int n);
void vec_scale(float *a, float k, int n);
void vec_scale_to(float *out, const float *a, float k, int n);
float vec_dot(const float *a, const float *b, int n);
float vec_norm(const float *a, int n);
void vec_normalize(float *a, int n);
// Each element first limited to at most `upper`, then raised to at least `lower`.
void vec_clamp(float *a, float upper, float lower, int n);
float vec_sum(const float *a, int n);
// Not a number for n = 0.
float vec_mean(const float *a, int n);

void vec3_copy(vec3_t *dst, const vec3_t *src);
void vec3_fill(vec3_t *a, float value);
void vec3_add(vec3_t *a, const vec3_t *b);
void vec3_add_to(vec3_t *out, const vec3_t *a, const vec3_t *b);
void vec3_sub(vec3_t *a, const vec3_t *b);
void vec3_sub_to(vec3_t *out, const vec3_t *a, const vec3_t *b);
void vec3_scale(vec3_t *a, float k);
void vec3_scale_to(vec3_t *out, const vec3_t *a, float k);
float vec3_dot(const vec3_t *a, const vec3_t *b);
void vec3_cross(const vec3_t *a, const vec3_t *b, vec3_t *out);
float vec3_norm(const vec3_t *a);
void vec3_normalize(vec3_t *a);
void vec3_clamp(vec3_t *a, float upper, float lower);

#endif
