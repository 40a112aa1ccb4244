using System;
using System.Runtime.InteropServices;

namespace Pelta.Interop
{
    /// <summary>
    /// The process environment as native code sees it. On .NET under Unix,
    /// <see cref="Environment.SetEnvironmentVariable(string, string)"/> changes only the runtime's
    /// own copy, which the library's <c>getenv</c> does not see: a port name of
    /// <see cref="NativeMethods.Pelta_GRL_OpenDevice"/> mapped to a device through <c>PELTA_COMn</c>,
    /// or <c>PELTA_TRACE</c>, must be set with <see cref="Set"/>, which calls the C library's
    /// <c>setenv</c>. (A <see cref="Pelta.Reader"/> opens device paths directly and needs none.)
    /// </summary>
    public static class NativeEnvironment
    {
        /// <summary>Whether this is a Unix system, where the variables live in the C library.</summary>
        public static bool IsUnix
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

        /// <summary>Sets a variable where both the runtime and native code see it (on Windows,
        /// where they share one environment, as <see cref="Environment.SetEnvironmentVariable(string, string)"/>).</summary>
        /// <param name="name">The variable.</param>
        /// <param name="value">Its value.</param>
        public static void Set(string name, string value)
        {
            if (name == null) throw new ArgumentNullException("name");
            if (value == null) throw new ArgumentNullException("value");
            if (!IsUnix)
            {
                Environment.SetEnvironmentVariable(name, value);
                return;
            }
            int rc;
            try { rc = setenv_libc(name, value, 1); }
            catch (DllNotFoundException) { rc = setenv_so6(name, value, 1); }  // .NET does not map "libc" on every system
            if (rc != 0) throw new InvalidOperationException("setenv(" + name + ") failed");
            Environment.SetEnvironmentVariable(name, value);
        }

        /// <summary>The variable as native code sees it, or null.</summary>
        /// <param name="name">The variable.</param>
        public static string Get(string name)
        {
            if (name == null) throw new ArgumentNullException("name");
            if (!IsUnix) return Environment.GetEnvironmentVariable(name);
            IntPtr p;
            try { p = getenv_libc(name); }
            catch (DllNotFoundException) { p = getenv_so6(name); }
            return p == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(p);
        }
    }
}
