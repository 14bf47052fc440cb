// A record of the OpenGL calls that the module makes while a recorder is
// alive. The test binary defines the recorded entry points itself; each
// notes its call and then calls the real one, so drawing still reaches the
// context (the module's objects are linked into this binary). Tests check
// what was emitted (no glBegin for an empty pass, colours per band, the
// order of vertices, balanced matrix pushes) without reading pixels.
#pragma once

#include <string>
#include <vector>

struct GLCall {
  std::string name;          // "glBegin", "glVertex3fv", ...
  std::vector<double> args;  // scalars in order; a pointer argument's values
};

class GLRecorder {
 public:
  GLRecorder();
  ~GLRecorder();
  GLRecorder(const GLRecorder&) = delete;
  GLRecorder& operator=(const GLRecorder&) = delete;

  const std::vector<GLCall>& Calls() const { return m_calls; }
  void Clear() { m_calls.clear(); }
  int Count(const std::string& name) const;
  std::vector<GLCall> Named(const std::string& name) const;
  // The vertices sent (glVertex3f/fv/d/dv), three values each.
  std::vector<std::vector<double>> Vertices() const;
  // The names of the calls in order, e.g. for a compact expectation.
  std::vector<std::string> Names() const;
  // glPushMatrix count minus glPopMatrix count.
  int MatrixDepth() const;

  void Add(GLCall call) { m_calls.push_back(std::move(call)); }

 private:
  std::vector<GLCall> m_calls;
};
