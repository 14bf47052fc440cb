// Vector and matrix routines shared by the plot, glyph, trajectory, picture
// and export code: cross products, normalisation, perpendiculars, frame
// matrices for glMultMatrixd, rotations, matrix products and transposes,
// the float clamp and the clipboard copy. Free functions without state.
// (MultFrameAlongDirection and MultFrameMirrored, which multiply these frames
// onto the OpenGL matrix, are with the glyph primitives.)
// Row-major means element (r, c) of an n x n matrix at r * n + c; where a
// routine reads M[3j + i] or M[4j + i] it reads column by column.
#pragma once

#include <cstdint>
#include <string>

// out = v / |v| (twice corrected to unit length); v is not changed. The
// length of v is returned; a zero vector gives the zero vector and 0.
double NormalizeVector(double out[3], const double v[3]);

// v / |v| when |v| >= DBL_EPSILON; a null pointer or shorter vector stays.
void NormalizeVector3d(double* v);
// v / |v| (a float length) when |v| >= FLT_EPSILON.
void NormalizeVector3f(float v[3]);
// 1 when every component of a x b is below DBL_EPSILON in magnitude.
int IsParallel3d(const double a[3], const double b[3]);
void CrossProduct3f(const float a[3], const float b[3], float out[3]);
void CrossProduct(const double a[3], const double b[3], double out[3]);
// (a / |a|) x (b / |b|), or (0, 0, 0) when a length is 0.
void UnitCrossProduct3f(const float a[3], const float b[3], float out[3]);
// b when a and b are parallel, else (a x b) x a.
void PerpendicularComponent(const double a[3], const double b[3], double out[3]);
// out[i] = sum_j M[3j + i] v[j].
void TransformVector3x3(const double m[9], const double v[3], double out[3]);
// v = M v with M row-major; returns 1.
int TransformVector3x3RowMajor(const double m[9], double v[3]);
// out[i] = sum_j M[3j + i] p[j] + M[9 + i].
void TransformPoint3x4(const double m[12], const double p[3], double out[3]);
void TransformVector4x4f(const float m[16], const float v[4], float out[4]);
void TransformVector4x4d(const double m[16], const double v[4], double out[4]);
// C = A B with A n x n and B n x m; nothing when n < 1.
void MatMulSquareLeft(const double* a, int n, const double* b, int m, double* c);
// C = B A with A n x n and B m x n; nothing when n < 1.
void MatMulSquareRight(const double* a, int n, const double* b, int m, double* c);
void TransposeInPlace(double* a, int n);
void TransposeCopy(const double* a, int n, double* b);
// The row-major rotation by angle (radians) about the unit axis.
void RotationMatrixAxisAngle(const double axis[3], double angle, double r[9]);
// p rotated by -angle about the axis (any length); p itself for a zero axis.
void RotatePointAboutAxis(const float p[3], const float axis[3], float angle, float out[3]);
// The unit normal of a triangle (V1 - V0) x (V2 - V0): 1, or (1, 0, 0) and
// 0 when it has no length.
int TriangleNormal(const float v[9], float out[3]);
// A unit vector perpendicular to v.
void PerpendicularUnitVector(const float v[3], float out[3]);
// Column-major 4 x 4 frames with the local z axis along `z`: x = y x z
// (mirrored: z x y); y and x default when null. Nothing for a null z.
void BuildFrameMatrix(double m[16], const float* z, const float* y, const float* x);
void BuildFrameMatrixMirrored(double m[16], const float* z, const float* y, const float* x);
// Where the line from the origin along d meets a face of the box (x min,
// x max, y min, y max, z min, z max); 1 when found.
int IntersectLineWithBoxFace(const float d[3], const double box[6], float p[3]);

// x clamped into the float range; values between 0 and FLT_MIN become
// FLT_MIN (with their sign); 0 stays 0.
double ClampToFloatRange(double x);
// Places the text on the clipboard as Unicode text; 1, also when the
// clipboard cannot be opened; 0 (after "Error: Out of memory!") when the
// copy cannot be allocated.
int CopyTextToClipboard(const std::wstring& text);
