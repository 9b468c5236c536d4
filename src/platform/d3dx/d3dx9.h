// The D3DX stand-in: maths, texture loading, surface copies, the shader assembler and error names.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9_math.h"
#include "platform/d3dx/d3dx9_tex.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/d3dx/dxerr.h"
