using System;
using System.Runtime.InteropServices;

namespace Pelta
{
    // What the library's POSIX build reads from the environment: a port name COMn maps to the
    // device that PELTA_COMn names. On .NET under Unix, Environment.SetEnvironmentVariable changes
    // only the runtime's own copy, which the native getenv does not see: setenv is called itself.
    static class Posix
    {
        internal static bool IsUnix
        {
            get
            {
                var p = Environment.OSVersion.Platform;
                return p == PlatformID.Unix || p == PlatformID.MacOSX;
            }
        }

        [DllImport("libc", EntryPoint = "setenv", CallingConvention = CallingConvention.Cdecl)]
        static extern int setenv_libc([MarshalAs(UnmanagedType.LPStr)] string name, [MarshalAs(UnmanagedType.LPStr)] string value, int overwrite);

        [DllImport("libc.so.6", EntryPoint = "setenv", CallingConvention = CallingConvention.Cdecl)]
        static extern int setenv_so6([MarshalAs(UnmanagedType.LPStr)] string name, [MarshalAs(UnmanagedType.LPStr)] string value, int overwrite);

        [DllImport("libc", EntryPoint = "getenv", CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr getenv_libc([MarshalAs(UnmanagedType.LPStr)] string name);

        [DllImport("libc.so.6", EntryPoint = "getenv", CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr getenv_so6([MarshalAs(UnmanagedType.LPStr)] string name);

        /// <summary>Sets a variable where both the runtime and native code see it.</summary>
        internal static void SetNative(string name, string value)
        {
            int rc;
            try { rc = setenv_libc(name, value, 1); }
            catch (DllNotFoundException) { rc = setenv_so6(name, value, 1); }  // .NET does not map "libc" on every system
            if (rc != 0) throw new InvalidOperationException("setenv(" + name + ") failed");
            Environment.SetEnvironmentVariable(name, value);
        }

        /// <summary>The variable as native code sees it, or null.</summary>
        internal static string GetNative(string name)
        {
            IntPtr p;
            try { p = getenv_libc(name); }
            catch (DllNotFoundException) { p = getenv_so6(name); }
            return p == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(p);
        }

        /// <summary>The port name that maps <paramref name="path"/> in this process: one whose
        /// PELTA_COMn already names it, else the first free of PELTA_COM200..255 and then
        /// PELTA_COM1..199 (the high numbers first, to keep clear of the ones a user sets).</summary>
        internal static string ComForPath(string path)
        {
            for (int n = 1; n <= 255; n++)
                if (GetNative("PELTA_COM" + n) == path) return "COM" + n;
            for (int k = 0; k < 255; k++)
            {
                int n = k < 56 ? 200 + k : k - 55;
                if (GetNative("PELTA_COM" + n) == null)
                {
                    SetNative("PELTA_COM" + n, path);
                    return "COM" + n;
                }
            }
            throw new ArgumentException("every PELTA_COM1 to PELTA_COM255 is taken: name the port as COMn", "port");
        }
    }
}
