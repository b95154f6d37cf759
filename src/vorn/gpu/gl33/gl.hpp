// The OpenGL 3.3 core entry points the device calls, in a table of our own filled through
// the window's procedure-address function. Included only by the device's sources: it
// brings the Khronos header with its GL_ macros.
#pragma once

#include <GL/glcorearb.h>

#include <functional>
#include <string>

namespace vorn::gpu::gl33 {

// Every entry point of the 3.3 core set the device uses; creation fails without any one.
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
  X(ClearDepth, PFNGLCLEARDEPTHPROC) \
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
  X(DrawBuffer, PFNGLDRAWBUFFERPROC) \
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
  X(GetQueryObjectiv, PFNGLGETQUERYOBJECTIVPROC) \
  X(GetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC) \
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

// Entry points of debug output, used only when the driver offers them.
#define VORN_GL33_DEBUG_FUNCS(X) \
  X(DebugMessageCallback, PFNGLDEBUGMESSAGECALLBACKPROC) \
  X(DebugMessageControl, PFNGLDEBUGMESSAGECONTROLPROC) \
  X(ObjectLabel, PFNGLOBJECTLABELPROC)

struct Funcs {
#define VORN_GL33_MEMBER(name, type) type name = nullptr;
  VORN_GL33_CORE_FUNCS(VORN_GL33_MEMBER)
  VORN_GL33_DEBUG_FUNCS(VORN_GL33_MEMBER)
#undef VORN_GL33_MEMBER
};

using ProcAddress = std::function<void*(const char* name)>;

// Fills the table; returns the name of the first core entry point that cannot be
// resolved ("glAttachShader"), or "" when all can.
std::string LoadFuncs(Funcs& f, const ProcAddress& proc);

}  // namespace vorn::gpu::gl33
