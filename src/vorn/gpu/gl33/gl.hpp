// The OpenGL entry points the device calls, in a table of our own filled through the
// window's procedure-address function. Included only by the device's sources: it brings
// the Khronos header with its GL_ macros. The table serves a desktop 3.3 core context and
// an OpenGL ES 3.0 one (WebGL 2 in a browser); the web build compiles against the ES
// headers, which lack a few desktop names the device spells on its desktop-only paths.
#pragma once

#if defined(__EMSCRIPTEN__)
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#ifndef APIENTRY
#define APIENTRY GL_APIENTRY
#endif
#define GL_FRAMEBUFFER_SRGB 0x8DB9
#define GL_BACK_LEFT 0x0402
#define GL_SAMPLER_2D_RECT 0x8B63
#define GL_TIME_ELAPSED GL_TIME_ELAPSED_EXT
#define GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER 0x8CDB
#define GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER 0x8CDC
typedef void(GL_APIENTRYP PFNGLCLEARDEPTHPROC)(double depth);
typedef void(GL_APIENTRYP PFNGLGETQUERYOBJECTUI64VPROC)(GLuint id, GLenum pname, GLuint64* params);
#else
#include <GL/glcorearb.h>
#endif
#ifndef GL_GPU_DISJOINT_EXT
#define GL_GPU_DISJOINT_EXT 0x8FBB
#endif

#include <functional>
#include <string>

namespace vorn::gpu::gl33 {

// Every entry point of both the 3.3 core and the ES 3.0 set that the device uses; creation
// fails without any one.
#define VORN_GL33_CORE_FUNCS(X) \
  X(ActiveTexture, PFNGLACTIVETEXTUREPROC) \
  X(AttachShader, PFNGLATTACHSHADERPROC) \
  X(BeginQuery, PFNGLBEGINQUERYPROC) \
  X(BindBuffer, PFNGLBINDBUFFERPROC) \
  X(BindBufferBase, PFNGLBINDBUFFERBASEPROC) \
  X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
  X(BindSampler, PFNGLBINDSAMPLERPROC) \
  X(BindTexture, PFNGLBINDTEXTUREPROC) \
  X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
  X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
  X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC) \
  X(BufferData, PFNGLBUFFERDATAPROC) \
  X(BufferSubData, PFNGLBUFFERSUBDATAPROC) \
  X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
  X(Clear, PFNGLCLEARPROC) \
  X(ClearColor, PFNGLCLEARCOLORPROC) \
  X(ColorMask, PFNGLCOLORMASKPROC) \
  X(CompileShader, PFNGLCOMPILESHADERPROC) \
  X(CreateProgram, PFNGLCREATEPROGRAMPROC) \
  X(CreateShader, PFNGLCREATESHADERPROC) \
  X(CullFace, PFNGLCULLFACEPROC) \
  X(DeleteBuffers, PFNGLDELETEBUFFERSPROC) \
  X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
  X(DeleteProgram, PFNGLDELETEPROGRAMPROC) \
  X(DeleteQueries, PFNGLDELETEQUERIESPROC) \
  X(DeleteSamplers, PFNGLDELETESAMPLERSPROC) \
  X(DeleteShader, PFNGLDELETESHADERPROC) \
  X(DeleteTextures, PFNGLDELETETEXTURESPROC) \
  X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
  X(DepthFunc, PFNGLDEPTHFUNCPROC) \
  X(DepthMask, PFNGLDEPTHMASKPROC) \
  X(DetachShader, PFNGLDETACHSHADERPROC) \
  X(Disable, PFNGLDISABLEPROC) \
  X(DrawArrays, PFNGLDRAWARRAYSPROC) \
  X(DrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC) \
  X(DrawBuffers, PFNGLDRAWBUFFERSPROC) \
  X(DrawElements, PFNGLDRAWELEMENTSPROC) \
  X(DrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC) \
  X(Enable, PFNGLENABLEPROC) \
  X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
  X(EndQuery, PFNGLENDQUERYPROC) \
  X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
  X(FramebufferTextureLayer, PFNGLFRAMEBUFFERTEXTURELAYERPROC) \
  X(FrontFace, PFNGLFRONTFACEPROC) \
  X(GenBuffers, PFNGLGENBUFFERSPROC) \
  X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
  X(GenQueries, PFNGLGENQUERIESPROC) \
  X(GenSamplers, PFNGLGENSAMPLERSPROC) \
  X(GenTextures, PFNGLGENTEXTURESPROC) \
  X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
  X(GenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
  X(GetActiveUniform, PFNGLGETACTIVEUNIFORMPROC) \
  X(GetActiveUniformBlockName, PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC) \
  X(GetActiveUniformBlockiv, PFNGLGETACTIVEUNIFORMBLOCKIVPROC) \
  X(GetActiveUniformsiv, PFNGLGETACTIVEUNIFORMSIVPROC) \
  X(GetBooleanv, PFNGLGETBOOLEANVPROC) \
  X(GetError, PFNGLGETERRORPROC) \
  X(GetFloatv, PFNGLGETFLOATVPROC) \
  X(GetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC) \
  X(GetIntegerv, PFNGLGETINTEGERVPROC) \
  X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
  X(GetProgramiv, PFNGLGETPROGRAMIVPROC) \
  X(GetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC) \
  X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
  X(GetShaderiv, PFNGLGETSHADERIVPROC) \
  X(GetString, PFNGLGETSTRINGPROC) \
  X(GetStringi, PFNGLGETSTRINGIPROC) \
  X(GetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC) \
  X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
  X(IsEnabled, PFNGLISENABLEDPROC) \
  X(LinkProgram, PFNGLLINKPROGRAMPROC) \
  X(PixelStorei, PFNGLPIXELSTOREIPROC) \
  X(ReadBuffer, PFNGLREADBUFFERPROC) \
  X(ReadPixels, PFNGLREADPIXELSPROC) \
  X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC) \
  X(Scissor, PFNGLSCISSORPROC) \
  X(ShaderSource, PFNGLSHADERSOURCEPROC) \
  X(TexImage2D, PFNGLTEXIMAGE2DPROC) \
  X(TexImage3D, PFNGLTEXIMAGE3DPROC) \
  X(TexParameteri, PFNGLTEXPARAMETERIPROC) \
  X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC) \
  X(TexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
  X(Uniform1i, PFNGLUNIFORM1IPROC) \
  X(UniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC) \
  X(UseProgram, PFNGLUSEPROGRAMPROC) \
  X(VertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC) \
  X(VertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC) \
  X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
  X(Viewport, PFNGLVIEWPORTPROC)

// Required on a desktop context only.
#define VORN_GL33_DESKTOP_FUNCS(X) \
  X(ClearDepth, PFNGLCLEARDEPTHPROC) \
  X(GetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC)

// Required on an ES context only.
#define VORN_GL33_ES_FUNCS(X) X(ClearDepthf, PFNGLCLEARDEPTHFPROC)

// Entry points of debug output and of ES timer queries, used only when the driver offers them.
#define VORN_GL33_OPTIONAL_FUNCS(X) \
  X(DebugMessageCallback, PFNGLDEBUGMESSAGECALLBACKPROC) \
  X(DebugMessageControl, PFNGLDEBUGMESSAGECONTROLPROC) \
  X(ObjectLabel, PFNGLOBJECTLABELPROC) \
  X(GetQueryObjectui64vEXT, PFNGLGETQUERYOBJECTUI64VPROC)

struct Funcs {
#define VORN_GL33_MEMBER(name, type) type name = nullptr;
  VORN_GL33_CORE_FUNCS(VORN_GL33_MEMBER)
  VORN_GL33_DESKTOP_FUNCS(VORN_GL33_MEMBER)
  VORN_GL33_ES_FUNCS(VORN_GL33_MEMBER)
  VORN_GL33_OPTIONAL_FUNCS(VORN_GL33_MEMBER)
#undef VORN_GL33_MEMBER
};

using ProcAddress = std::function<void*(const char* name)>;

// Fills the table for a desktop or an ES context; returns the name of the first required
// entry point that cannot be resolved ("glAttachShader"), or "" when all can.
std::string LoadFuncs(Funcs& f, const ProcAddress& proc, bool es);

// Whether the context that is current speaks OpenGL ES ("OpenGL ES 3.0 …", which is also
// what a browser's WebGL 2 reports): asked through glGetString alone.
bool CurrentContextIsES(const ProcAddress& proc);

}  // namespace vorn::gpu::gl33
