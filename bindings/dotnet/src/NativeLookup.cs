using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Pelta.Interop
{
    /// <summary>
    /// Finds the native library before the first call. <c>DllImport("pelta")</c> looks in the
    /// application folder and the system's places; .NET Framework on Windows does not look in the
    /// package's <c>runtimes/win-x64/native</c> or <c>runtimes/win-x86/native</c>, nor in the
    /// <c>x64</c> and <c>x86</c> folders that the package's .targets file fills for an AnyCPU
    /// application. On Windows this loads the <c>pelta.dll</c> of the process's architecture from
    /// there when none is beside the application, so that the imports bind to it, and
    /// <c>pelta-session.dll</c> and <c>pelta-epc.dll</c> from the same folder.
    /// </summary>
    public static class NativeLookup
    {
        static readonly object gate = new object();
        static bool done;

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);

        /// <summary>The files tried on Windows, in order, for this process's architecture.</summary>
        /// <param name="baseDirectory">The application folder.</param>
        /// <param name="is64">Whether the process is 64-bit.</param>
        public static string[] WindowsCandidates(string baseDirectory, bool is64)
        {
            string arch = is64 ? "x64" : "x86";
            return new[]
            {
                Path.Combine(baseDirectory, "pelta.dll"),
                Path.Combine(baseDirectory, "runtimes", "win-" + arch, "native", "pelta.dll"),
                Path.Combine(baseDirectory, arch, "pelta.dll"),
            };
        }

        /// <summary>Loads pelta.dll from the candidates on Windows (once; elsewhere nothing is done).
        /// Called by <see cref="Pelta.Reader"/> before its first call; call it yourself before using
        /// <see cref="NativeMethods"/> directly.</summary>
        public static void Ensure()
        {
            lock (gate)
            {
                if (done) return;
                done = true;
                if (Environment.OSVersion.Platform != PlatformID.Win32NT) return;
                string[] c = WindowsCandidates(AppDomain.CurrentDomain.BaseDirectory, IntPtr.Size == 8);
                if (File.Exists(c[0])) return;   // beside the application: the loader finds it itself
                for (int i = 1; i < c.Length; i++)
                {
                    if (!File.Exists(c[i]) || LoadLibraryW(c[i]) == IntPtr.Zero) continue;
                    // The session and EPC libraries of the same folder.
                    foreach (var other in new[] { "pelta-session.dll", "pelta-epc.dll" })
                    {
                        string path = Path.Combine(Path.GetDirectoryName(c[i]), other);
                        if (File.Exists(path)) LoadLibraryW(path);
                    }
                    return;
                }
            }
        }
    }
}
