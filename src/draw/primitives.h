// Immediate-mode shapes: the draw colour and alpha, points, lines, wide lines, rectangles, rounded
// rectangles, triangles, circles and ellipses, arrows, buttons and health bars written straight into
// the renderer's vertex batch with the white texture bound, the circle precision tables, and the
// user primitive that scripts build vertex by vertex (at most 1001 vertices).
// Script colours are 0x00BBGGRR; "vertex colours" are 0xAARRGGBB.
#pragma once
#include <cstdint>

class CD3DTexture;
struct TPageEntry;

// Draw colour state.
void F_DrawSetColour(uint32_t scriptColour);
void F_DrawSetAlpha(float alpha);
uint32_t GR_Draw_GetColour();  // script colour with the alpha byte on top
float GR_Draw_GetAlpha();
uint32_t GR_Draw_VertexColourNow();  // the current vertex colour 0xAARRGGBB
// Back to opaque black (game restart); the options' start colour sets the whole word.
void GR_Draw_ResetColour();
void GR_Draw_SetColourWord(uint32_t argb);

void GR_Draw_Clear(uint32_t word);
void GR_Draw_ClearAlpha(uint32_t scriptColour, float alpha);
void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t c);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_EllipseExt(float x1, float y1, float x2, float y2, uint32_t centreArgb, uint32_t edgeArgb,
                        bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                           bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_RoundRectExt(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centreArgb,
                          uint32_t edgeArgb, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cw, float ch, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre,
                             uint32_t edge, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minC,
                       uint32_t midC, uint32_t maxC, int32_t direction, bool showBack, bool showBorder);

void GR_Draw_SetCirclePrecision(int32_t p);
int32_t GR_Draw_CirclePrecision();

constexpr int32_t kUserPrimitiveMax = 1001;
// False after the fatal "Illegal texture supplied." report.
bool GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t c, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha);
void GR_Draw_PrimitiveEnd();
int32_t GR_Draw_PrimitiveCount();

// Where shapes reserve vertices (GR_D3D_AllocVerts unless replaced; tests capture here). Null restores.
typedef uint8_t* (*Draw_AllocFn)(int kind, CD3DTexture* texture, uint32_t format, int count);
void Draw_SetVertexAllocator(Draw_AllocFn alloc);
