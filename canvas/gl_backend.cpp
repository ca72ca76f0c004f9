#include "gl_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

#include <GLES2/gl2.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
// The back end hands each draw call's paint to GL here, which is where a
// program made for that paint is put in place (see uploadPaint below).
static void uploadPaint(GLint location, GLsizei count, const GLfloat* values);
static void drawArrays(GLenum mode, GLint first, GLsizei count);
#define glUniform4fv uploadPaint
#define glDrawArrays drawArrays
#define NANOVG_GLES2_IMPLEMENTATION
#include <nanovg_gl.h>
#include <nanovg_gl_utils.h>
#undef glUniform4fv
#undef glDrawArrays
#pragma GCC diagnostic pop

#include "screen_size.h"

// What the renderer draws with. Gradients render in their start colour
// (no gradient evaluation on the panel's GPU); image and layer texels are
// taken as straight alpha, and nearly transparent ones are dropped so the
// pixel underneath survives.
static const char* programHeader =
    "#version 100\n"
    "#define UNIFORMARRAY_SIZE 11\n"
    "#define EDGE_AA 1\n";

static const char* fragmentPrecision = R"(
precision mediump float;
#ifdef GL_FRAGMENT_PRECISION_HIGH
#define EDGE_PRECISION highp
#else
#define EDGE_PRECISION mediump
#endif
)";

// The full program reads the paint from its uniforms for every pixel. The
// others take what is the same all over a draw call from varyings that the
// vertex program below sets from those uniforms: llvmpipe loads a uniform
// in a fragment program lane by lane, which cost more than the rest of a
// flat fill, while a varying that is equal at every vertex interpolates to
// that same value, bit for bit.
static const char* uniformPaint = R"(
uniform vec4 frag[UNIFORMARRAY_SIZE];
#define innerCol frag[6]
#define strokeMult frag[10].x
#define preciseStrokeMult frag[10].x
)";

static const char* varyingPaint = R"(
uniform vec4 frag[UNIFORMARRAY_SIZE];
varying vec4 paintColour;
varying float paintStroke;
varying EDGE_PRECISION vec3 paintEdge;
#define innerCol paintColour
#define strokeMult paintStroke
#define preciseStrokeMult paintEdge.x
#define discEdge paintEdge.yz
)";

static const char* fragmentCommon = R"(
uniform sampler2D tex;
varying vec2 ftcoord;
varying vec2 fpos;
varying EDGE_PRECISION vec2 edgeCoord;
#define scissorMat mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz)
#define paintMat mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz)
#define scissorExt frag[8].xy
#define scissorScale frag[8].zw
#define extent frag[9].xy
#define paintType frag[10].w

float scissorMask(vec2 p) {
  vec2 sc = (abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt);
  sc = vec2(0.5, 0.5) - sc * scissorScale;
  return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

float strokeMask() {
  return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}

EDGE_PRECISION float preciseStrokeMask() {
  return min(1.0, (1.0 - abs(edgeCoord.x * 2.0 - 1.0)) * preciseStrokeMult) * min(1.0, edgeCoord.y);
}
)";

// The back end's vertex program, which also hands the paint's per-call
// values to the fragment programs that take them as varyings. The position
// is worked out by the same expression, so that every program rasterises
// the same pixels.
static const char* vertexProgram = R"(
uniform vec2 viewSize;
uniform mediump vec4 frag[UNIFORMARRAY_SIZE];
attribute vec2 vertex;
attribute vec2 tcoord;
varying mediump vec2 ftcoord;
varying mediump vec2 fpos;
varying highp vec2 edgeCoord;
varying mediump vec4 paintColour;
varying mediump float paintStroke;
varying highp vec3 paintEdge;
void main(void) {
  ftcoord = tcoord;
  fpos = vertex;
  edgeCoord = tcoord;
  paintColour = frag[6];
  paintStroke = frag[10].x;
  paintEdge = vec3(frag[10].x, frag[9].zw);
  gl_Position = vec4(2.0*vertex.x/viewSize.x - 1.0, 1.0 - 2.0*vertex.y/viewSize.y, 0, 1);
}
)";

// The program for every paint.
static const char* fullProgram = R"(
void main(void) {
  float s = scissorMask(fpos);
  if (s < 0.0001) discard;
  float k = strokeMask();
  if (paintType == 0.0) {
    s *= k;
    if (s < 0.0001) discard;
    gl_FragColor = innerCol * s;
  } else if (paintType == 1.0) {
    vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
    vec4 texel = texture2D(tex, pt);
    s *= texel.a;
    if (s < 0.1) discard;
    gl_FragColor = vec4(texel.rgb * s, s);
  } else if (paintType == 2.0) {
    gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);
  } else {
    gl_FragColor = innerCol * texture2D(tex, ftcoord).r * s;
  }
}
)";

// The same computation cut down to one paint each. llvmpipe runs every
// branch of the full program for every pixel, so these are what make fills
// cheap; each keeps the full program's operations in the same order, so the
// results are the same to the bit.
static const char* colourProgram = R"(
void main(void) {
  float s = strokeMask();
  if (s < 0.0001) discard;
  gl_FragColor = innerCol * s;
}
)";

static const char* scissoredColourProgram = R"(
void main(void) {
  float s = scissorMask(fpos);
  if (s < 0.0001) discard;
  s *= strokeMask();
  if (s < 0.0001) discard;
  gl_FragColor = innerCol * s;
}
)";

static const char* imageProgram = R"(
void main(void) {
  float s = scissorMask(fpos);
  if (s < 0.0001) discard;
  vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
  vec4 texel = texture2D(tex, pt);
  s *= texel.a;
  if (s < 0.1) discard;
  gl_FragColor = vec4(texel.rgb * s, s);
}
)";

static const char* textProgram = R"(
void main(void) {
  float s = scissorMask(fpos);
  if (s < 0.0001) discard;
  gl_FragColor = innerCol * texture2D(tex, ftcoord).r * s;
}
)";

// Without a scissor the mask is exactly 1 (the scissor's extent and scale
// are 1 around a zero matrix), and a product with 1 changes no bit.
static const char* unscissoredTextProgram = R"(
void main(void) {
  gl_FragColor = innerCol * texture2D(tex, ftcoord).r;
}
)";

// The colour program again, with the edge's coverage worked out at full
// precision where the fragment programs have it: llvmpipe emulates medium
// precision lane by lane, which made that the dearest part of an edge
// pixel. The product with the colour is then at full precision too, so the
// colour comes rounded to half precision, as medium precision takes it
// (see drawArrays): where the coverage is whole the pixel is the colour
// program's, to the bit, and only edge pixels move, by a level or so.
static const char* preciseCoverage = "#define strokeMask preciseStrokeMask\n";

// The inside of a convex fill, where coverage is whole: the colour program's
// result there, written without blending where blending would replace the
// pixel anyway, which lets the rasteriser skip reading what is under it.
static const char* opaqueProgram = R"(
void main(void) {
  gl_FragColor = innerCol;
}
)";

// A disc in one quad, its coverage worked out here from the distance to its
// centre (at full precision, as in the precise colour program): texture
// coordinates run from -1 to 1 across the quad, whose half size is in
// `feather` and the disc's radius plus half a pixel in `radius`.
static const char* discProgram = R"(
void main(void) {
  float s = clamp(discEdge.x - length(edgeCoord) * discEdge.y, 0.0, 1.0);
  if (s < 0.0001) discard;
  gl_FragColor = innerCol * s;
}
)";

// Stencil passes only count coverage; their uniforms never scissor anything.
static const char* stencilProgram = R"(
void main(void) {
  gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);
}
)";

namespace {

enum Program {
  fullPaint,
  colourPaint,
  scissoredColourPaint,
  imagePaint,
  textPaint,
  unscissoredTextPaint,
  stencilPass,
  opaqueInside,
  discPaint,
  preciseColourPaint,
  programCount
};

// Each program's text, after a line of its own where one is needed.
struct ProgramSource {
  const char* variant;
  const char* main;
};

const ProgramSource programSources[programCount] = {
    {"", fullProgram},    {"", colourProgram},          {"", scissoredColourProgram},
    {"", imageProgram},   {"", textProgram},            {"", unscissoredTextProgram},
    {"", stencilProgram}, {"", opaqueProgram},          {"", discProgram},
    {preciseCoverage, colourProgram}};

struct LinkedProgram {
  GLuint program = 0, fragment = 0;
  GLint paintLocation = -1, viewLocation = -1;
  // The paint it holds, as last uploaded by drawArrays (GL starts it at
  // zero); unknown once the plain way has uploaded one of its own.
  GLfloat paint[NANOVG_GL_UNIFORMARRAY_SIZE * 4] = {};
  bool paintKnown = true;
};

// A rounded rectangle in the view's pixels (see noteRoundedPanel).
struct RoundedPanel {
  bool set = false;
  float x = 0, y = 0, w = 0, h = 0, r = 0;
};

// What this system adds to the back end. One renderer per process.
struct Extras {
  GLNVGcontext* gl = nullptr;
  LinkedProgram programs[programCount];
  RendererOptions options;
  // While a flush runs: the program in use, which ones have the view, and
  // whether blending is on (off only for an opaque fill).
  Program current = fullPaint;
  bool hasView[programCount] = {};
  bool blending = true;
  // The paint of the call being drawn, handed to a program only when a draw
  // needs it there, so that runs of fills stay in one program; the programs
  // that have it already; whether its fill fans may be drawn opaque.
  const GLfloat* paint = nullptr;
  Program paintProgram = fullPaint;
  unsigned paintUploaded = 0;
  bool opaqueFans = false;
  // Bytes handed to GL since the renderer was last known to be idle.
  size_t flushedBytes = 0;
  // The rounded rectangle the next fill draws, if its caller said so.
  RoundedPanel panel;
  GLuint vertexShader = 0;
  void (*backEndFlush)(void*) = nullptr;
  void (*backEndFill)(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, const float*, const NVGpath*,
                      int) = nullptr;
  void (*backEndStroke)(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, float, const NVGpath*,
                        int) = nullptr;
  void (*backEndTriangles)(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, const NVGvertex*, int,
                           float) = nullptr;
};

Extras extras;

}  // namespace

static void printShaderLog(GLuint object, bool isProgram) {
  char log[2048];
  GLsizei length = 0;
  if (isProgram)
    glGetProgramInfoLog(object, sizeof log, &length, log);
  else
    glGetShaderInfoLog(object, sizeof log, &length, log);
  fprintf(stderr, "GL program: %.*s\n", int(length), log);
}

static GLuint compileShader(GLenum kind, const char* const* parts, GLsizei count) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, count, parts, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shader;
  printShaderLog(shader, false);
  glDeleteShader(shader);
  return 0;
}

// Links a fragment program, its paint taken as `paint` says, with a
// compiled vertex program.
static bool linkProgram(GLuint vertex, const char* paint, const ProgramSource& source, LinkedProgram& linked) {
  const char* parts[6] = {programHeader, fragmentPrecision, paint, fragmentCommon, source.variant, source.main};
  GLuint frag = compileShader(GL_FRAGMENT_SHADER, parts, 6);
  if (!frag) return false;
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vertex);
  glAttachShader(prog, frag);
  glBindAttribLocation(prog, 0, "vertex");
  glBindAttribLocation(prog, 1, "tcoord");
  glLinkProgram(prog);
  GLint status = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    printShaderLog(prog, true);
    glDeleteProgram(prog);
    glDeleteShader(frag);
    return false;
  }
  linked.program = prog;
  linked.fragment = frag;
  linked.paintLocation = glGetUniformLocation(prog, "frag");
  linked.viewLocation = glGetUniformLocation(prog, "viewSize");
  glUseProgram(prog);
  glUniform1i(glGetUniformLocation(prog, "tex"), 0);
  glUseProgram(0);
  return true;
}

// Deletes the programs from `first` up to `end` and the vertex program;
// the full program belongs to the back end once it is in place.
static void deletePrograms(int first, int end) {
  for (int i = first; i < end; ++i) {
    glDeleteProgram(extras.programs[i].program);
    glDeleteShader(extras.programs[i].fragment);
    extras.programs[i] = {};
  }
  glDeleteShader(extras.vertexShader);
  extras.vertexShader = 0;
}

// Puts our full program in place of the back end's and links the others.
static bool makePrograms(GLNVGcontext* gl) {
  const char* vertexParts[2] = {programHeader, vertexProgram};
  extras.vertexShader = compileShader(GL_VERTEX_SHADER, vertexParts, 2);
  if (!extras.vertexShader) return false;
  for (int i = 0; i < programCount; ++i) {
    if (!linkProgram(extras.vertexShader, i == fullPaint ? uniformPaint : varyingPaint, programSources[i],
                     extras.programs[i])) {
      deletePrograms(0, i);
      return false;
    }
  }
  glDeleteProgram(gl->shader.prog);
  glDeleteShader(gl->shader.frag);
  gl->shader.prog = extras.programs[fullPaint].program;
  gl->shader.frag = extras.programs[fullPaint].fragment;
  glnvg__getUniforms(&gl->shader);
  return true;
}

static bool isUnscissored(const GLNVGfragUniforms& u) {
  for (float v : u.scissorMat)
    if (v != 0) return false;
  return u.scissorExt[0] == 1 && u.scissorExt[1] == 1 && u.scissorScale[0] == 1 && u.scissorScale[1] == 1;
}

static bool isBlankStencil(const GLNVGfragUniforms& u) {
  for (float v : u.scissorMat)
    if (v != 0) return false;
  return u.scissorExt[0] == 0 && u.scissorExt[1] == 0 && u.scissorScale[0] == 0 && u.scissorScale[1] == 0;
}

// A paint type of our own: a colour drawn as a disc (see drawCircleAsDisc).
constexpr float discPaintType = 8;

static Program programFor(const GLNVGfragUniforms& u) {
  if (u.type == float(NSVG_SHADER_FILLGRAD) && !isUnscissored(u)) return scissoredColourPaint;
  if (u.type == float(NSVG_SHADER_FILLGRAD)) return extras.options.preciseEdges ? preciseColourPaint : colourPaint;
  if (u.type == discPaintType) return discPaint;
  if (u.type == float(NSVG_SHADER_FILLIMG)) return imagePaint;
  if (u.type == float(NSVG_SHADER_IMG)) return isUnscissored(u) ? unscissoredTextPaint : textPaint;
  if (u.type == float(NSVG_SHADER_SIMPLE) && isBlankStencil(u)) return stencilPass;
  return fullPaint;
}

static bool isCopy(const GLNVGblend& b) {
  return b.srcRGB == GL_ONE && b.dstRGB == GL_ZERO && b.srcAlpha == GL_ONE && b.dstAlpha == GL_ZERO;
}

static bool isSourceOver(const GLNVGblend& b) {
  return b.srcRGB == GL_ONE && b.dstRGB == GL_ONE_MINUS_SRC_ALPHA && b.srcAlpha == GL_ONE &&
         b.dstAlpha == GL_ONE_MINUS_SRC_ALPHA;
}

// Whether every channel is within a sliver of an 8-bit level, so that GL
// stores the same byte whether a clear or the fragment program writes it.
// Colours parsed from text are exact levels; a partly transparent one,
// premultiplied, may fall near half a level, where conversions differ.
static bool isExactLevel(const NVGcolor& colour) {
  for (float channel : colour.rgba) {
    float level = channel * 255.0f;
    if (std::fabs(level - std::nearbyint(level)) > 1.0f / 64) return false;
  }
  return true;
}

static void useProgram(Program wanted) {
  const LinkedProgram& linked = extras.programs[wanted];
  if (wanted != extras.current) {
    glUseProgram(linked.program);
    extras.current = wanted;
  }
  if (!extras.hasView[wanted]) {
    glUniform2fv(linked.viewLocation, 1, extras.gl->view);
    extras.hasView[wanted] = true;
  }
}

// A fill fan's vertices all have coverage 1 (u 0.5, v 1), so with a stroke
// multiplier of at least 1 the colour program writes the paint's colour
// itself there. Copying it, or laying an opaque colour over with
// source-over, gives that colour whatever was under it, and blending or not
// stores the same byte for an exact level.
static bool fansMayBeOpaque(const GLNVGfragUniforms& u, const GLNVGblend& blend) {
  return u.strokeMult >= 1 && isExactLevel(u.innerCol) &&
         (isCopy(blend) || (isSourceOver(blend) && u.innerCol.a == 1.0f));
}

static void uploadPaint(GLint location, GLsizei count, const GLfloat* values) {
  if (!extras.options.specialisedPrograms) {
    glUniform4fv(location, count, values);
    extras.programs[fullPaint].paintKnown = false;
    return;
  }
  const GLNVGfragUniforms& uniforms = *reinterpret_cast<const GLNVGfragUniforms*>(values);
  extras.paint = values;
  extras.paintProgram = programFor(uniforms);
  extras.paintUploaded = 0;
  extras.opaqueFans = (extras.paintProgram == colourPaint || extras.paintProgram == preciseColourPaint) &&
                      fansMayBeOpaque(uniforms, extras.gl->blendFunc);
}

// The nearest half-precision value, ties to even, as llvmpipe converts a
// value to medium precision. A colour channel lies between 0 and 1, where
// below 2^-14 the steps stay those of 2^-24.
static float toHalfPrecision(float value) {
  if (value == 0 || !std::isfinite(value)) return value;
  int exponent = 0;
  std::frexp(value, &exponent);
  int step = std::max(exponent - 11, -24);
  return std::ldexp(std::nearbyint(std::ldexp(value, -step)), step);
}

static void setBlending(bool on) {
  if (extras.blending == on) return;
  if (on)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  extras.blending = on;
}

static void drawArrays(GLenum mode, GLint first, GLsizei count) {
  // A fringe split from its fan (see groupByState) leaves an empty fan.
  if (count == 0) return;
  if (!extras.options.specialisedPrograms) {
    glDrawArrays(mode, first, count);
    return;
  }
  bool opaque = mode == GL_TRIANGLE_FAN && extras.opaqueFans;
  Program wanted = opaque ? opaqueInside : extras.paintProgram;
  useProgram(wanted);
  if (!(extras.paintUploaded & (1u << wanted))) {
    // Runs of one paint (a meter's unlit segments, a row of labels) are
    // common, and the rasteriser copies a program's uniforms anew for the
    // next draw after each upload.
    LinkedProgram& linked = extras.programs[wanted];
    if (!linked.paintKnown || memcmp(linked.paint, extras.paint, sizeof linked.paint) != 0) {
      memcpy(linked.paint, extras.paint, sizeof linked.paint);
      if (wanted == preciseColourPaint || wanted == discPaint) {
        GLfloat rounded[NANOVG_GL_UNIFORMARRAY_SIZE * 4];
        memcpy(rounded, extras.paint, sizeof rounded);
        for (float& channel : reinterpret_cast<GLNVGfragUniforms*>(rounded)->innerCol.rgba)
          channel = toHalfPrecision(channel);
        glUniform4fv(linked.paintLocation, NANOVG_GL_UNIFORMARRAY_SIZE, rounded);
      } else {
        glUniform4fv(linked.paintLocation, NANOVG_GL_UNIFORMARRAY_SIZE, extras.paint);
      }
      linked.paintKnown = true;
    }
    extras.paintUploaded |= 1u << wanted;
  }
  setBlending(!opaque);
  glDrawArrays(mode, first, count);
}

struct Box {
  float x0, y0, x1, y1;
};

// Whether the vertices are the corners of an axis-aligned rectangle, each
// at coverage u along the fringe and full coverage across it.
static bool isRectangle(const NVGvertex* v, int count, float u, Box& box) {
  if (count < 4) return false;
  box = {v[0].x, v[0].y, v[0].x, v[0].y};
  for (int i = 0; i < count; ++i) {
    if (v[i].u != u || v[i].v != 1.0f) return false;
    box = {std::min(box.x0, v[i].x), std::min(box.y0, v[i].y), std::max(box.x1, v[i].x), std::max(box.y1, v[i].y)};
  }
  int corners = 0;
  for (int i = 0; i < count; ++i) {
    bool left = v[i].x == box.x0, right = v[i].x == box.x1, top = v[i].y == box.y0, bottom = v[i].y == box.y1;
    if (!(left || right) || !(top || bottom)) return false;
    corners |= 1 << ((left ? 0 : 1) + (top ? 0 : 2));
  }
  return corners == 15;
}

// Whether a convex path is exactly an axis-aligned rectangle that leaves no
// pixel centre of the view uncovered, every one of them at full coverage.
// Shape anti-aliasing insets the fill by half a pixel and puts a fringe
// around it whose inner edge is at full coverage, so the centres of the edge
// pixels are still fully covered; without a fringe the rectangle has to
// cover the whole pixels.
static bool coversView(const GLNVGcontext* gl, const GLNVGpath& path) {
  Box box;
  if (!isRectangle(&gl->verts[path.fillOffset], path.fillCount, 0.5f, box)) return false;
  float margin = 0;
  if (path.strokeCount > 0) {
    for (int i = 0; i < path.strokeCount; ++i) {
      const NVGvertex& v = gl->verts[path.strokeOffset + i];
      if (v.v != 1.0f || (v.u != 0.5f && v.u != 1.0f)) return false;
    }
    margin = 0.5f;
  }
  return box.x0 <= margin && box.y0 <= margin && box.x1 >= gl->view[0] - margin && box.y1 >= gl->view[1] - margin;
}

// Whether a fill's fringe is the plain ring around a rectangle: pairs of an
// inner corner of the fill (coverage 1) and the outer corner a pixel further
// out (coverage 0), the first pair repeated to close it.
static bool isRingAround(const NVGvertex* v, int count, const Box& fill) {
  if (count != 10) return false;
  for (int i = 0; i < count; i += 2) {
    const NVGvertex &in = v[i], &out = v[i + 1];
    if (in.u != 0.5f || in.v != 1.0f || out.u != 1.0f || out.v != 1.0f) return false;
    if ((in.x != fill.x0 || out.x != fill.x0 - 1) && (in.x != fill.x1 || out.x != fill.x1 + 1)) return false;
    if ((in.y != fill.y0 || out.y != fill.y0 - 1) && (in.y != fill.y1 || out.y != fill.y1 + 1)) return false;
  }
  return v[8].x == v[0].x && v[8].y == v[0].y && v[9].x == v[1].x && v[9].y == v[1].y;
}

// A flat fill whose fan the colour program gives the paint's colour itself,
// drawn opaque: the fills whose fringes may be traded for a larger fan.
static bool isOpaqueFlatFill(GLNVGcontext* gl, const GLNVGcall& call) {
  if (call.type != GLNVG_CONVEXFILL || call.image != 0) return false;
  const GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, call.uniformOffset);
  return u.type == float(NSVG_SHADER_FILLGRAD) && isUnscissored(u) && fansMayBeOpaque(u, call.blendFunc);
}

// An opaque flat rectangle whose edges lie on pixel edges has no pixel
// centre strictly inside its fringe: the fringe's outer edge runs through
// centres at coverage 0, which the program discards, and its inner edge
// through centres at coverage 1, which get the paint's colour as the fill
// gives it. The fill grown to the rectangle's edges, without the fringe,
// covers exactly those centres with that colour, and spares the rasteriser
// the fringe's slivers, which cost it far more than their pixels.
static void fillPixelAlignedRectangle(GLNVGcontext* gl, const GLNVGcall& call) {
  if (call.pathCount != 1 || !isOpaqueFlatFill(gl, call)) return;
  GLNVGpath& path = gl->paths[call.pathOffset];
  NVGvertex* fill = &gl->verts[path.fillOffset];
  Box box;
  if (path.fillCount != 4 || !isRectangle(fill, 4, 0.5f, box)) return;
  if (!isRingAround(&gl->verts[path.strokeOffset], path.strokeCount, box)) return;
  Box edges{box.x0 - 0.5f, box.y0 - 0.5f, box.x1 + 0.5f, box.y1 + 0.5f};
  for (float edge : {edges.x0, edges.y0, edges.x1, edges.y1})
    if (edge != std::floor(edge)) return;
  // Narrower than two pixels the fill is empty or nearly so and the fringe
  // does the drawing; leave that to it.
  if (edges.x1 - edges.x0 < 2 || edges.y1 - edges.y0 < 2) return;
  for (int i = 0; i < 4; ++i) {
    fill[i].x = fill[i].x == box.x0 ? edges.x0 : edges.x1;
    fill[i].y = fill[i].y == box.y0 ? edges.y0 : edges.y1;
  }
  path.strokeCount = 0;
}

static bool isPixelCentre(float c) { return c - std::floor(c) == 0.5f; }

// Whether a pixel centre coordinate lies between a and b, both included.
static bool spansPixelCentre(float a, float b) {
  return std::floor(std::max(a, b) - 0.5f) >= std::min(a, b) - 0.5f;
}

static float crossAround(const NVGvertex& centre, float ax, float ay, float bx, float by) {
  return (ax - centre.x) * (by - centre.y) - (ay - centre.y) * (bx - centre.x);
}

// The fringe quad between fringe pairs in0/out0 and in1/out1 of a convex
// fill, when it runs along a pixel edge: both inner vertices on one line of
// pixel centres, both outer ones a pixel further out, and no pixel centre
// across the run at either end, where the joins slant the quad. Then every
// pixel centre of the quad lies on its outer line, at coverage 0, or on its
// inner line, at coverage 1. The pixel edge between them is returned in
// `edge`, and `vertical` says along which axis the run goes.
static bool isStraightRun(const NVGvertex& in0, const NVGvertex& out0, const NVGvertex& in1, const NVGvertex& out1,
                          const NVGvertex& centre, bool& vertical, float& edge) {
  for (bool alongY : {true, false}) {
    float across[4] = {alongY ? in0.x : in0.y, alongY ? out0.x : out0.y, alongY ? in1.x : in1.y,
                       alongY ? out1.x : out1.y};
    float along[4] = {alongY ? in0.y : in0.x, alongY ? out0.y : out0.x, alongY ? in1.y : in1.x,
                      alongY ? out1.y : out1.x};
    float inside = alongY ? centre.x : centre.y, middle = alongY ? centre.y : centre.x;
    if (across[0] != across[2] || across[1] != across[3] || std::fabs(across[1] - across[0]) != 1) continue;
    if (!isPixelCentre(across[0])) continue;
    // The fan is drawn from the centre, which must see the whole run from
    // its inner side.
    if (!((inside - across[0]) * (across[0] - across[1]) > 0)) continue;
    if (!(middle > std::min(along[0], along[2]) && middle < std::max(along[0], along[2]))) continue;
    if (spansPixelCentre(along[0], along[1]) || spansPixelCentre(along[2], along[3])) continue;
    vertical = alongY;
    edge = (across[0] + across[1]) / 2;
    return true;
  }
  return false;
}

// Whether a convex fill's fringe is the plain ring around its fan: one pair
// per fan vertex, that vertex (coverage 1) and one further out (coverage
// 0), the first pair repeated to close it. `box` bounds the fan.
static bool hasPlainRing(const GLNVGcontext* gl, const GLNVGpath& path, Box& box) {
  int n = path.fillCount;
  if (n < 3 || path.strokeCount != 2 * (n + 1)) return false;
  const NVGvertex* fill = &gl->verts[path.fillOffset];
  const NVGvertex* ring = &gl->verts[path.strokeOffset];
  box = {fill[0].x, fill[0].y, fill[0].x, fill[0].y};
  for (int i = 0; i < n; ++i) {
    const NVGvertex &f = fill[i], &in = ring[2 * i], &out = ring[2 * i + 1];
    if (f.u != 0.5f || f.v != 1 || in.x != f.x || in.y != f.y || in.u != 0.5f || in.v != 1 || out.u != 1 || out.v != 1)
      return false;
    box = {std::min(box.x0, f.x), std::min(box.y0, f.y), std::max(box.x1, f.x), std::max(box.y1, f.y)};
  }
  return ring[2 * n].x == ring[0].x && ring[2 * n].y == ring[0].y && ring[2 * n + 1].x == ring[1].x &&
         ring[2 * n + 1].y == ring[1].y;
}

// A vertex that is not a number may land anywhere.
static void growBox(Box& box, const NVGvertex& v) {
  if (std::isnan(v.x) || std::isnan(v.y)) {
    box = {-INFINITY, -INFINITY, INFINITY, INFINITY};
    return;
  }
  box = {std::min(box.x0, v.x), std::min(box.y0, v.y), std::max(box.x1, v.x), std::max(box.y1, v.y)};
}

static Box boxAround(const NVGvertex* v, int count) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < count; ++i) growBox(box, v[i]);
  return box;
}

// The part of an outline on one side of the line at `level` across `axis`
// (0: a vertical line x = level, 1: a horizontal one), in the same order.
// The line may only cross the outline along edges that run along it the
// other way (vertical edges for a horizontal line), where the crossing point
// is exact; false when it crosses anywhere else.
static bool clipOutline(const std::vector<NVGvertex>& outline, int axis, float level, bool below,
                        std::vector<NVGvertex>& part) {
  auto across = [&](const NVGvertex& v) { return axis == 0 ? v.x : v.y; };
  auto inside = [&](const NVGvertex& v) { return below ? across(v) <= level : across(v) >= level; };
  part.clear();
  for (size_t i = 0; i < outline.size(); ++i) {
    const NVGvertex &a = outline[i], &b = outline[(i + 1) % outline.size()];
    if (inside(a)) part.push_back(a);
    if (inside(a) == inside(b) || across(a) == level || across(b) == level) continue;
    bool alongLine = axis == 0 ? a.y == b.y : a.x == b.x;
    if (!alongLine) return false;
    part.push_back(axis == 0 ? NVGvertex{level, a.y, 0.5f, 1} : NVGvertex{a.x, level, 0.5f, 1});
  }
  return part.size() >= 3;
}

// A cap cut off an outline as a fan from `hub`, a point on the cut: the
// cap's vertices from the last on the cut before the rest to the first on
// it after, provided the hub sees each of them turn the same way. The cut's
// other vertices bound nothing but the cut itself.
static bool fanFromCut(const std::vector<NVGvertex>& cap, int axis, float level, const NVGvertex& hub,
                       std::vector<NVGvertex>& fan) {
  size_t n = cap.size();
  auto onCut = [&](size_t i) { return (axis == 0 ? cap[i % n].x : cap[i % n].y) == level; };
  size_t start = n;
  for (size_t i = 0; i < n; ++i)
    if (onCut(i + n - 1) && !onCut(i)) {
      if (start != n) return false;
      start = i;
    }
  if (start == n) return false;
  fan.assign(1, hub);
  fan.push_back(cap[(start + n - 1) % n]);
  for (size_t i = start; !onCut(i); ++i) fan.push_back(cap[i % n]);
  fan.push_back(cap[(start + fan.size() - 2) % n]);
  float turn = 0;
  for (size_t i = 1; i + 1 < fan.size(); ++i) {
    float cross = crossAround(hub, fan[i].x, fan[i].y, fan[i + 1].x, fan[i + 1].y);
    if (cross == 0 || (turn != 0 && (cross > 0) != (turn > 0))) return false;
    turn = cross;
  }
  return true;
}

// The longest edge of the outline lying on the line at `at` along `axis`
// (0: vertical edges, x = at), as its least and greatest coordinate along it.
static bool edgeAlong(const std::vector<NVGvertex>& outline, int axis, float at, float& from, float& to) {
  bool found = false;
  for (size_t i = 0; i < outline.size(); ++i) {
    const NVGvertex &a = outline[i], &b = outline[(i + 1) % outline.size()];
    float acrossA = axis == 0 ? a.x : a.y, acrossB = axis == 0 ? b.x : b.y;
    if (acrossA != at || acrossB != at) continue;
    float alongA = axis == 0 ? a.y : a.x, alongB = axis == 0 ? b.y : b.x;
    if (found && std::fabs(alongB - alongA) <= to - from) continue;
    from = std::min(alongA, alongB);
    to = std::max(alongA, alongB);
    found = true;
  }
  return found;
}

// Shorter than this a band's rectangle saves less than its draws cost.
constexpr float leastBand = 16;

// An outline whose two outermost sides across one axis run along pixel
// edges (a rounded panel's straight sides, once grown by
// dropStraightFringes) holds the pixel-aligned rectangle between them, from
// the first whole pixel row where both sides have begun to the last before
// either ends, provided nothing else of the outline lies in those rows. It
// is cut there into that rectangle and the caps beyond it, each a fan of
// its own. The cuts run along pixel edges and meet the outline on its
// straight sides, so the pieces cover exactly the pixel centres the outline
// did; GL draws a four-corner fan as a rectangle, which its rasteriser fills
// far faster than the long thin triangles of a fan across the whole panel.
static bool cutIntoBand(const std::vector<NVGvertex>& outline, std::vector<NVGvertex> pieces[3]) {
  Box box = boxAround(outline.data(), int(outline.size()));
  static std::vector<NVGvertex> cap, before, after;
  float bestArea = 0;
  for (int axis : {0, 1}) {
    float low = axis == 0 ? box.x0 : box.y0, high = axis == 0 ? box.x1 : box.y1;
    float lowFrom, lowTo, highFrom, highTo;
    if (low != std::floor(low) || high != std::floor(high)) continue;
    if (!edgeAlong(outline, axis, low, lowFrom, lowTo) || !edgeAlong(outline, axis, high, highFrom, highTo)) continue;
    float first = std::ceil(std::max(lowFrom, highFrom)), last = std::floor(std::min(lowTo, highTo));
    float area = (last - first) * (high - low);
    if (last - first < leastBand || area <= bestArea) continue;
    bool elsewhere = false;
    for (const NVGvertex& v : outline) {
      float across = axis == 0 ? v.x : v.y, along = axis == 0 ? v.y : v.x;
      elsewhere |= along > first && along < last && across != low && across != high;
    }
    auto point = [&](float a, float b) { return axis == 0 ? NVGvertex{a, b, 0.5f, 1} : NVGvertex{b, a, 0.5f, 1}; };
    float middle = (low + high) / 2;
    if (elsewhere || !clipOutline(outline, 1 - axis, first, true, cap) ||
        !fanFromCut(cap, 1 - axis, first, point(middle, first), before) ||
        !clipOutline(outline, 1 - axis, last, false, cap) ||
        !fanFromCut(cap, 1 - axis, last, point(middle, last), after))
      continue;
    pieces[0] = {point(low, first), point(low, last), point(high, last), point(high, first)};
    // Wound as the caps are, or GL culls it.
    float turn = crossAround(before[0], before[1].x, before[1].y, before[2].x, before[2].y);
    float rectTurn = crossAround(pieces[0][0], pieces[0][1].x, pieces[0][1].y, pieces[0][2].x, pieces[0][2].y);
    if ((turn > 0) != (rectTurn > 0)) std::reverse(pieces[0].begin(), pieces[0].end());
    pieces[1] = before;
    pieces[2] = after;
    bestArea = area;
  }
  return bestArea > 0;
}

// Rounded rectangles and other opaque convex fills keep their fringe only
// where it draws something: along a straight run on a pixel edge it covers
// no pixel centre strictly inside it (see isStraightRun), so the fan is
// grown to the pixel edge there and the run's fringe quad is left out. The
// grown fan is drawn from the fill's centre, which sees every part of it, so
// its triangles never overlap; the fringe strip keeps every other quad, with
// the same vertices in the same order, bridged by empty triangles.
static void dropStraightFringes(GLNVGcontext* gl, GLNVGcall& call) {
  if (call.pathCount != 1 || !isOpaqueFlatFill(gl, call)) return;
  GLNVGpath& path = gl->paths[call.pathOffset];
  int n = path.fillCount;
  Box box;
  if (!hasPlainRing(gl, path, box) || coversView(gl, path)) return;
  const NVGvertex* ring = &gl->verts[path.strokeOffset];
  NVGvertex centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, 0.5f, 1};

  static std::vector<NVGvertex> fan, strip;
  fan.assign(1, centre);
  strip.assign(ring, ring + 2);
  bool dropped = false, kept = false;
  float turn = 0;
  auto addToFan = [&](float x, float y) {
    const NVGvertex& last = fan.back();
    if (fan.size() > 1) {
      float cross = crossAround(centre, last.x, last.y, x, y);
      if (cross == 0 || (turn != 0 && (cross > 0) != (turn > 0))) return false;
      turn = cross;
    }
    fan.push_back({x, y, 0.5f, 1});
    return true;
  };
  for (int i = 0; i < n; ++i) {
    const NVGvertex &in0 = ring[2 * i], &out0 = ring[2 * i + 1], &in1 = ring[2 * i + 2], &out1 = ring[2 * i + 3];
    bool vertical = false;
    float edge = 0;
    if (!addToFan(in0.x, in0.y)) return;
    if (isStraightRun(in0, out0, in1, out1, centre, vertical, edge)) {
      if (!addToFan(vertical ? edge : in0.x, vertical ? in0.y : edge) ||
          !addToFan(vertical ? edge : in1.x, vertical ? in1.y : edge))
        return;
      strip.insert(strip.end(), {out0, in1});
      dropped = true;
    } else {
      kept = true;
    }
    strip.insert(strip.end(), {in1, out1});
  }
  if (!dropped || !addToFan(ring[0].x, ring[0].y)) return;

  static std::vector<NVGvertex> outline, pieces[3];
  outline.assign(fan.begin() + 1, fan.end() - 1);
  bool cut = extras.options.bands && cutIntoBand(outline, pieces);
  if (!cut) pieces[0] = fan;
  int pieceCount = cut ? 3 : 1;
  size_t vertexCount = strip.size();
  for (int i = 0; i < pieceCount; ++i) vertexCount += pieces[i].size();
  int offset = glnvg__allocVerts(gl, int(vertexCount));
  int pathOffset = cut ? glnvg__allocPaths(gl, pieceCount) : call.pathOffset;
  if (offset < 0 || pathOffset < 0) return;
  GLNVGpath* paths = &gl->paths[pathOffset];
  for (int i = 0; i < pieceCount; ++i) {
    std::copy(pieces[i].begin(), pieces[i].end(), gl->verts + offset);
    paths[i] = {offset, int(pieces[i].size()), 0, 0};
    offset += int(pieces[i].size());
  }
  std::copy(strip.begin(), strip.end(), gl->verts + offset);
  if (kept) {
    paths[pieceCount - 1].strokeOffset = offset;
    paths[pieceCount - 1].strokeCount = int(strip.size());
  }
  call.pathOffset = pathOffset;
  call.pathCount = pieceCount;
}

// NanoVG's circle is a polygon whose fringe runs a pixel wide around it, a
// hundred slivers the rasteriser pays for by the block. One quad whose
// program works the coverage out from the distance to the centre draws the
// same inside (coverage 1 up to half a pixel within the outline) and nearly
// the same edge: the polygon's sides keep within a tenth of a pixel of the
// circle at these sizes. Larger discs are left alone, as medium precision
// across a larger quad would blur their edge.
constexpr int discLeastVertices = 16;
constexpr float discLargestRadius = 64;
// How far the ring's vertices may stray from one distance to the centre:
// NanoVG's curves keep within 0.03% of the radius.
constexpr float discRoundness = 0.05f;

static void drawCircleAsDisc(GLNVGcontext* gl, const GLNVGcall& call) {
  if (call.type != GLNVG_CONVEXFILL || call.pathCount != 1 || call.image != 0) return;
  GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, call.uniformOffset);
  if (u.type != float(NSVG_SHADER_FILLGRAD) || !isUnscissored(u) || u.strokeMult < 1 || !isSourceOver(call.blendFunc))
    return;
  GLNVGpath& path = gl->paths[call.pathOffset];
  Box box;
  if (path.fillCount < discLeastVertices || !hasPlainRing(gl, path, box)) return;
  float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const NVGvertex* ring = &gl->verts[path.strokeOffset];
  float inner = std::hypot(ring[0].x - cx, ring[0].y - cy), outer = std::hypot(ring[1].x - cx, ring[1].y - cy);
  for (int i = 0; i < path.fillCount; ++i) {
    float in = std::hypot(ring[2 * i].x - cx, ring[2 * i].y - cy);
    float out = std::hypot(ring[2 * i + 1].x - cx, ring[2 * i + 1].y - cy);
    if (std::fabs(in - inner) > discRoundness || std::fabs(out - outer) > discRoundness) return;
  }
  // The ring's vertices lie on the circle and its sides within it, by the
  // sagitta at their middles; the disc takes the sides' mean distance.
  float radius = (inner + outer) / 2 * (1 + 2 * std::cos(float(M_PI) / float(path.fillCount))) / 3;
  if (!(outer - inner >= 0.99f && outer - inner < 1.05f) || radius < 2 || radius > discLargestRadius) return;
  float half = radius + 1;
  NVGvertex* quad = &gl->verts[path.fillOffset];
  quad[0] = {cx - half, cy - half, -1, -1};
  quad[1] = {cx - half, cy + half, -1, 1};
  quad[2] = {cx + half, cy + half, 1, 1};
  quad[3] = {cx + half, cy - half, 1, -1};
  path.fillCount = 4;
  path.strokeCount = 0;
  u.type = discPaintType;
  u.radius = radius + 0.5f;
  u.feather = half;
}

// An opaque rounded rectangle whose sides lie on pixel edges, drawn as the
// cross of pixel-aligned rectangles between its corners and one quad per
// corner whose coverage the disc program works out from the distance to the
// corner's centre, as for circles: the same inside and straight edges, and
// along the arcs nearly the same edge as NanoVG's polygon and fringe, which
// the rasteriser pays for in slivers. A corner quad reaches from its centre
// to a pixel beyond the sides; where it meets the cross, its coverage is
// whole and the colour the same, so the overlap changes nothing.
static void drawRoundedPanel(GLNVGcontext* gl, int callIndex, const RoundedPanel& panel, const float* bounds) {
  const GLNVGcall& call = gl->calls[callIndex];
  if (call.pathCount != 1 || !isOpaqueFlatFill(gl, call) || !isSourceOver(call.blendFunc)) return;
  if (gl->paths[call.pathOffset].strokeCount == 0) return;  // no edge anti-aliasing
  float x0 = panel.x, y0 = panel.y, x1 = panel.x + panel.w, y1 = panel.y + panel.h;
  for (float edge : {x0, y0, x1, y1})
    if (!std::isfinite(edge) || edge != std::floor(edge)) return;
  // The fill is the one the caller meant only if it has the panel's box.
  if (bounds[0] != x0 || bounds[1] != y0 || bounds[2] != x1 || bounds[3] != y1) return;
  // A radius beyond half a side makes NanoVG's corners elliptic.
  float r = panel.r;
  if (!(r >= 2 && r <= discLargestRadius && r <= panel.w / 2 && r <= panel.h / 2)) return;

  // NanoVG's corner is a polygon of equal sides on the circle, which cut
  // inside it by their sagitta; the quad takes their mean distance, as a
  // disc does. The fan's vertices strictly inside the top left corner are
  // those between its sides.
  float left = x0 + r, top = y0 + r, right = x1 - r, bottom = y1 - r;
  const GLNVGpath& path = gl->paths[call.pathOffset];
  int sides = 1;
  for (int i = 0; i < path.fillCount; ++i) {
    const NVGvertex& v = gl->verts[path.fillOffset + i];
    if (v.x < left && v.y < top) ++sides;
  }
  float radius = r * (1 + 2 * std::cos(float(M_PI) / 4 / float(sides))) / 3;

  Box pieces[3] = {{x0, top, x1, bottom}, {left, y0, right, top}, {left, bottom, right, y1}};
  int rectangles = 0;
  for (const Box& piece : pieces)
    if (piece.x1 > piece.x0 && piece.y1 > piece.y0) pieces[rectangles++] = piece;
  int vertexOffset = glnvg__allocVerts(gl, 4 * (rectangles + 4));
  int pathOffset = glnvg__allocPaths(gl, rectangles + 4);
  int uniformOffset = glnvg__allocFragUniforms(gl, 1);
  if (vertexOffset < 0 || pathOffset < 0 || uniformOffset < 0 || !glnvg__allocCall(gl)) return;
  // Wound as drawCircleAsDisc winds its quads.
  auto addQuad = [&](int path, const Box& b, float u0, float v0, float u1, float v1) {
    NVGvertex* quad = &gl->verts[vertexOffset + 4 * path];
    quad[0] = {b.x0, b.y0, u0, v0};
    quad[1] = {b.x0, b.y1, u0, v1};
    quad[2] = {b.x1, b.y1, u1, v1};
    quad[3] = {b.x1, b.y0, u1, v0};
    gl->paths[pathOffset + path] = {vertexOffset + 4 * path, 4, 0, 0};
  };
  for (int i = 0; i < rectangles; ++i) addQuad(i, pieces[i], 0.5f, 1, 0.5f, 1);
  float half = r + 1;
  addQuad(rectangles + 0, {left - half, top - half, left, top}, -1, -1, 0, 0);
  addQuad(rectangles + 1, {right, top - half, right + half, top}, 0, -1, 1, 0);
  addQuad(rectangles + 2, {right, bottom, right + half, bottom + half}, 0, 0, 1, 1);
  addQuad(rectangles + 3, {left - half, bottom, left, bottom + half}, -1, 0, 0, 1);

  GLNVGcall& fill = gl->calls[callIndex];
  GLNVGcall& corners = gl->calls[gl->ncalls - 1];
  corners = fill;
  fill.pathOffset = pathOffset;
  fill.pathCount = rectangles;
  corners.pathOffset = pathOffset + rectangles;
  corners.pathCount = 4;
  corners.uniformOffset = uniformOffset;
  memcpy(nvg__fragUniformPtr(gl, uniformOffset), nvg__fragUniformPtr(gl, fill.uniformOffset), size_t(gl->fragSize));
  GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, uniformOffset);
  u.type = discPaintType;
  u.radius = radius + 0.5f;
  u.feather = half;
}

// A flat fill over the whole view that replaces what is under it: nothing
// drawn before it can show.
static bool replacesView(GLNVGcontext* gl, const GLNVGcall& call) {
  if (call.type != GLNVG_CONVEXFILL || call.pathCount != 1 || call.image != 0) return false;
  const GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, call.uniformOffset);
  if (u.type != float(NSVG_SHADER_FILLGRAD) || !isUnscissored(u)) return false;
  if (!isCopy(call.blendFunc) && !(isSourceOver(call.blendFunc) && u.innerCol.a == 1.0f)) return false;
  return coversView(gl, gl->paths[call.pathOffset]);
}

static bool viewportIsView(const GLNVGcontext* gl) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == GLint(gl->view[0]) && viewport[3] == GLint(gl->view[1]);
}

// Nothing drawn before the last fill that replaces the whole target can
// show, so those draw calls are dropped; the fill itself becomes a clear
// when the clear stores the same bytes.
static void clearInsteadOfFill(GLNVGcontext* gl) {
  int last = gl->ncalls - 1;
  while (last >= 0 && !replacesView(gl, gl->calls[last])) --last;
  if (last < 0 || !viewportIsView(gl)) return;
  const NVGcolor& colour = nvg__fragUniformPtr(gl, gl->calls[last].uniformOffset)->innerCol;
  if (isExactLevel(colour)) {
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(colour.r, colour.g, colour.b, colour.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
  } else {
    --last;
  }
  int kept = gl->ncalls - last - 1;
  memmove(gl->calls, gl->calls + last + 1, sizeof(GLNVGcall) * size_t(kept));
  gl->ncalls = kept;
}

// Moves the last draw call, a fill that replaces the whole target, to the
// front of the queue with its path, vertices and paint, and forgets the rest.
static void keepOnlyLastCall(GLNVGcontext* gl) {
  GLNVGcall call = gl->calls[gl->ncalls - 1];
  GLNVGpath path = gl->paths[call.pathOffset];
  int first = path.fillOffset;
  if (path.strokeCount > 0) first = std::min(first, path.strokeOffset);
  memmove(gl->verts, gl->verts + first, sizeof(NVGvertex) * size_t(gl->nverts - first));
  gl->nverts -= first;
  path.fillOffset -= first;
  if (path.strokeCount > 0) path.strokeOffset -= first;
  memmove(gl->uniforms, gl->uniforms + call.uniformOffset, size_t(gl->fragSize));
  call.uniformOffset = 0;
  call.pathOffset = 0;
  gl->paths[0] = path;
  gl->calls[0] = call;
  gl->npaths = gl->nuniforms = gl->ncalls = 1;
}

// A colour or label that is transparent all over, laid over with
// source-over, leaves every pixel as it was: "clearRect" leaves the fill
// colour so, and a global alpha of 0 hides what follows. A fill through the
// stencil paints with its second paint.
static bool drawsNothing(GLNVGcontext* gl, const GLNVGcall& call) {
  if (!isSourceOver(call.blendFunc)) return false;
  int paint = call.uniformOffset + (call.type == GLNVG_FILL ? gl->fragSize : 0);
  const GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, paint);
  if (u.type != float(NSVG_SHADER_FILLGRAD) && u.type != float(NSVG_SHADER_IMG)) return false;
  for (float channel : u.innerCol.rgba)
    if (channel != 0) return false;
  return true;
}

// Forgets the call just queued when it draws nothing.
static bool droppedAsInvisible(GLNVGcontext* gl, int callsBefore) {
  if (!extras.options.skipInvisible || gl->ncalls == callsBefore || !drawsNothing(gl, gl->calls[gl->ncalls - 1]))
    return false;
  --gl->ncalls;
  return true;
}

static void renderStroke(void* userPtr, NVGpaint* paint, NVGcompositeOperationState operation, NVGscissor* scissor,
                         float fringe, float strokeWidth, const NVGpath* paths, int pathCount) {
  int calls = extras.gl->ncalls;
  extras.backEndStroke(userPtr, paint, operation, scissor, fringe, strokeWidth, paths, pathCount);
  droppedAsInvisible(extras.gl, calls);
}

static void renderTriangles(void* userPtr, NVGpaint* paint, NVGcompositeOperationState operation,
                            NVGscissor* scissor, const NVGvertex* verts, int vertexCount, float fringe) {
  int calls = extras.gl->ncalls;
  extras.backEndTriangles(userPtr, paint, operation, scissor, verts, vertexCount, fringe);
  droppedAsInvisible(extras.gl, calls);
}

// A fill that replaces the whole target frees what was queued before it at
// once, so frames merged into one hold only the last picture's work.
static void renderFill(void* userPtr, NVGpaint* paint, NVGcompositeOperationState operation, NVGscissor* scissor,
                       float fringe, const float* bounds, const NVGpath* paths, int pathCount) {
  GLNVGcontext* gl = extras.gl;
  int calls = gl->ncalls;
  RoundedPanel panel = extras.panel;
  extras.panel = {};
  extras.backEndFill(userPtr, paint, operation, scissor, fringe, bounds, paths, pathCount);
  if (gl->ncalls == calls || droppedAsInvisible(gl, calls)) return;
  if (extras.options.specialisedPrograms) fillPixelAlignedRectangle(gl, gl->calls[gl->ncalls - 1]);
  if (extras.options.targetClears && gl->ncalls > 1 && replacesView(gl, gl->calls[gl->ncalls - 1]) &&
      viewportIsView(gl))
    keepOnlyLastCall(gl);
  if (extras.options.specialisedPrograms) {
    if (extras.options.discs) drawCircleAsDisc(gl, gl->calls[gl->ncalls - 1]);
    if (extras.options.discs && panel.set) drawRoundedPanel(gl, gl->ncalls - 1, panel, bounds);
    dropStraightFringes(gl, gl->calls[gl->ncalls - 1]);
  }
}

static bool samePlace(const NVGvertex& a, const NVGvertex& b) { return a.x == b.x && a.y == b.y; }

// A strip's empty triangles (two corners in one place) draw nothing, so the
// strip is boxed in runs between them: a rounded rectangle's kept fringe is
// its four corners, not a frame around everything inside it.
static void addStripBoxes(const NVGvertex* v, int count, std::vector<Box>& boxes) {
  bool inRun = false;
  for (int i = 0; i + 2 < count; ++i) {
    const NVGvertex &a = v[i], &b = v[i + 1], &c = v[i + 2];
    if (samePlace(a, b) || samePlace(b, c) || samePlace(a, c)) {
      inRun = false;
      continue;
    }
    if (!inRun) boxes.push_back({INFINITY, INFINITY, -INFINITY, -INFINITY});
    for (const NVGvertex* corner : {&a, &b, &c}) growBox(boxes.back(), *corner);
    inRun = true;
  }
}

// Boxes around every pixel a draw call may touch, stencil included.
static void addDrawnBoxes(const GLNVGcontext* gl, const GLNVGcall& call, std::vector<Box>& boxes) {
  const GLNVGpath* paths = &gl->paths[call.pathOffset];
  for (int i = 0; i < call.pathCount; ++i) {
    if (paths[i].fillCount > 0) boxes.push_back(boxAround(&gl->verts[paths[i].fillOffset], paths[i].fillCount));
    if (paths[i].strokeCount > 0) addStripBoxes(&gl->verts[paths[i].strokeOffset], paths[i].strokeCount, boxes);
  }
  if (call.triangleCount > 0) boxes.push_back(boxAround(&gl->verts[call.triangleOffset], call.triangleCount));
}

// Whether a pixel's centre may lie in both boxes, with a pixel's margin for
// the rasteriser's snapping.
static bool mayMeet(const Box& a, const Box& b) {
  return !(a.x1 + 1 < b.x0 || b.x1 + 1 < a.x0 || a.y1 + 1 < b.y0 || b.y1 + 1 < a.y0);
}

// What GL draws a call with, where the call draws with one state only.
struct DrawState {
  Program program;
  bool blending;
  GLNVGblend blend;
  int image;
  bool operator==(const DrawState& o) const {
    return program == o.program && blending == o.blending && image == o.image && o.blend.srcRGB == blend.srcRGB &&
           o.blend.dstRGB == blend.dstRGB && o.blend.srcAlpha == blend.srcAlpha && o.blend.dstAlpha == blend.dstAlpha;
  }
};

// A call placed in the new order, with where its boxes are and a box
// around them all.
struct PlacedCall {
  GLNVGcall call;
  bool oneState;
  DrawState state;
  size_t firstBox, boxCount;
  Box around;
};

// How far back a call looks for one drawn with its state.
constexpr int groupReach = 32;

// Whether any of a call's paths has a fan, and whether any has a fringe.
static void findFansAndFringes(const GLNVGcontext* gl, const GLNVGcall& call, bool& fans, bool& fringes) {
  for (int i = 0; i < call.pathCount; ++i) {
    fans |= gl->paths[call.pathOffset + i].fillCount > 0;
    fringes |= gl->paths[call.pathOffset + i].strokeCount > 0;
  }
}

// Fills through the stencil change state within the call, and an opaque
// fill's fan is drawn another way than its fringe. Strokes (without the
// stencil, which this context does not use) are strips only.
static bool oneStateOf(GLNVGcontext* gl, const GLNVGcall& call, DrawState& state) {
  bool strips = call.type == GLNVG_STROKE && !(gl->flags & NVG_STENCIL_STROKES);
  if (!strips && call.type != GLNVG_CONVEXFILL && call.type != GLNVG_TRIANGLES) return false;
  const GLNVGfragUniforms& u = *nvg__fragUniformPtr(gl, call.uniformOffset);
  state = {programFor(u), true, call.blendFunc, call.image};
  if (strips || call.type == GLNVG_TRIANGLES || !isOpaqueFlatFill(gl, call)) return true;
  bool fans = false, fringes = false;
  findFansAndFringes(gl, call, fans, fringes);
  if (fans && fringes) return false;
  if (fans) state = {opaqueInside, false, {}, 0};
  return true;
}

// Each call drawn with one state moves back to just after the last call
// drawn with the same, past the calls in between when it cannot meet any
// pixel they touch, so that the pictures stay the same. The rasteriser
// copies a large record at every change of fragment program or blending;
// grouped, runs of fills, fringes and labels share one. An opaque fill's
// fan is split from its fringe into a call of its own first.
static void groupByState(GLNVGcontext* gl) {
  int count = gl->ncalls;
  // Room for every call split in two, before anything is changed.
  while (gl->ncalls < 2 * count)
    if (!glnvg__allocCall(gl)) break;
  bool room = gl->ncalls == 2 * count;
  gl->ncalls = count;
  if (!room) return;

  static std::vector<PlacedCall> order;
  static std::vector<Box> boxes;
  order.clear();
  boxes.clear();
  auto place = [&](const GLNVGcall& call) {
    PlacedCall placed{call, false, {}, boxes.size(), 0, {}};
    placed.oneState = oneStateOf(gl, call, placed.state);
    addDrawnBoxes(gl, call, boxes);
    placed.boxCount = boxes.size() - placed.firstBox;
    if (placed.boxCount == 0) return order.push_back(placed);
    placed.around = boxes[placed.firstBox];
    for (size_t b = placed.firstBox; b < boxes.size(); ++b)
      placed.around = {std::min(placed.around.x0, boxes[b].x0), std::min(placed.around.y0, boxes[b].y0),
                       std::max(placed.around.x1, boxes[b].x1), std::max(placed.around.y1, boxes[b].y1)};
    auto meets = [&](const PlacedCall& other) {
      if (!mayMeet(placed.around, other.around)) return false;
      for (size_t a = placed.firstBox; a < placed.firstBox + placed.boxCount; ++a)
        for (size_t b = other.firstBox; b < other.firstBox + other.boxCount; ++b)
          if (mayMeet(boxes[a], boxes[b])) return true;
      return false;
    };
    size_t at = order.size();
    if (placed.oneState) {
      for (size_t back = order.size(); back > 0 && order.size() - back < groupReach; --back) {
        const PlacedCall& other = order[back - 1];
        if (other.oneState && other.state == placed.state) {
          at = back;
          break;
        }
        if (other.boxCount > 0 && meets(other)) break;
      }
    }
    order.insert(order.begin() + ptrdiff_t(at), placed);
  };
  for (int i = 0; i < count; ++i) {
    GLNVGcall call = gl->calls[i];
    bool fans = false, fringes = false;
    if (isOpaqueFlatFill(gl, call)) findFansAndFringes(gl, call, fans, fringes);
    int fanPaths = fans && fringes ? glnvg__allocPaths(gl, call.pathCount) : -1;
    if (fanPaths < 0) {
      place(call);
      continue;
    }
    GLNVGcall fan = call;
    for (int p = 0; p < call.pathCount; ++p) {
      GLNVGpath& path = gl->paths[call.pathOffset + p];
      gl->paths[fanPaths + p] = {path.fillOffset, path.fillCount, 0, 0};
      path.fillCount = 0;
    }
    fan.pathOffset = fanPaths;
    place(fan);
    place(call);
  }
  for (size_t i = 0; i < order.size(); ++i) gl->calls[i] = order[i].call;
  gl->ncalls = int(order.size());
}
// What the rasteriser keeps for each draw call (its state and binning)
// outweighs the call's own record by far.
constexpr size_t rendererBytesPerCall = 4096;

static size_t queuedBytes(const GLNVGcontext* gl) {
  return size_t(gl->nverts) * sizeof(NVGvertex) + size_t(gl->nuniforms) * size_t(gl->fragSize) +
         size_t(gl->npaths) * sizeof(GLNVGpath) + size_t(gl->ncalls) * (sizeof(GLNVGcall) + rendererBytesPerCall);
}

static void renderFlush(void* userPtr) {
  if (extras.options.targetClears) clearInsteadOfFill(extras.gl);
  extras.flushedBytes += queuedBytes(extras.gl);
  if (extras.options.specialisedPrograms && extras.options.stateGroups) groupByState(extras.gl);
  // The back end's flush starts with the full program and its view, and
  // with blending on, which is how it leaves GL.
  extras.current = fullPaint;
  for (bool& has : extras.hasView) has = false;
  extras.hasView[fullPaint] = true;
  extras.blending = true;
  extras.backEndFlush(userPtr);
  setBlending(true);
}

// Mesa's rasteriser frees and takes back megabytes at the top of the heap
// in every frame. Handed back to the system each time, they come back one
// page fault per page, which cost about a sixth of a full frame.
constexpr int heapKeptFree = 64 << 20;

// Setting the trim threshold also fixes glibc's mapping threshold, which
// would otherwise grow by itself, at 128 kB: every 512 kB chunk of a
// message document would then be mapped on its own and come back as fresh
// pages, one fault per page, in every pass of a burst.
constexpr int heapBlocksUpTo = 1 << 20;

NVGcontext* createRenderer() {
  mallopt(M_TRIM_THRESHOLD, heapKeptFree);
  mallopt(M_MMAP_THRESHOLD, heapBlocksUpTo);
  NVGcontext* vg = nvgCreateGLES2(NVG_ANTIALIAS);
  if (!vg) return nullptr;
  NVGparams* params = nvgInternalParams(vg);
  extras = {};
  extras.gl = static_cast<GLNVGcontext*>(params->userPtr);
  if (!makePrograms(extras.gl)) {
    nvgDeleteGLES2(vg);
    return nullptr;
  }
  extras.backEndFlush = params->renderFlush;
  params->renderFlush = renderFlush;
  extras.backEndFill = params->renderFill;
  params->renderFill = renderFill;
  extras.backEndStroke = params->renderStroke;
  params->renderStroke = renderStroke;
  extras.backEndTriangles = params->renderTriangles;
  params->renderTriangles = renderTriangles;
  return vg;
}

void deleteRenderer(NVGcontext* vg) {
  deletePrograms(fullPaint + 1, programCount);
  nvgDeleteGLES2(vg);
  extras = {};
}

void setRendererOptions(NVGcontext*, RendererOptions options) { extras.options = options; }

void noteRoundedPanel(NVGcontext*, float x, float y, float w, float h, float r) { extras.panel = {true, x, y, w, h, r}; }

void nvgFlush(NVGcontext* vg) {
  NVGparams* params = nvgInternalParams(vg);
  params->renderFlush(params->userPtr);
}

size_t workInFlight(NVGcontext*) { return extras.flushedBytes + queuedBytes(extras.gl); }

void waitForRenderer(NVGcontext* vg) {
  nvgFlush(vg);
  glFinish();
  extras.flushedBytes = 0;
}

void rendererIdle(NVGcontext*) { extras.flushedBytes = 0; }

NVGLUframebuffer* createSurface(NVGcontext* vg) {
  return nvgluCreateFramebuffer(vg, screenWidth, screenHeight, NVG_IMAGE_NEAREST);
}

int surfaceImage(const NVGLUframebuffer* surface) { return surface->image; }

void bindSurface(NVGLUframebuffer* surface) { nvgluBindFramebuffer(surface); }

void deleteSurface(NVGLUframebuffer* surface) { nvgluDeleteFramebuffer(surface); }
