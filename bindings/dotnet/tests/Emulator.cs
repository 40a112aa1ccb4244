// Starts pelta-sim (PELTA_SIM_PATH) on a free loopback port or a pty for a test.
using System;
using System.Collections.Generic;
using System.Diagnostics;

namespace Pelta.Tests
{
    sealed class Emulator : IDisposable
    {
        static readonly List<Emulator> running = new List<Emulator>();
        readonly Process proc;

        public int Port { get; }
        public string Pty { get; }

        Emulator(bool pty, string args)
        {
            string path = Environment.GetEnvironmentVariable("PELTA_SIM_PATH");
            if (string.IsNullOrEmpty(path)) Assert.Skip("PELTA_SIM_PATH names no emulator");
            var info = new ProcessStartInfo(path, (pty ? "--pty " : "--tcp 0 ") + args)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            proc = Process.Start(info);
            proc.ErrorDataReceived += (s, e) => { if (e.Data != null) lock (Log) Log.Add(e.Data); };
            proc.BeginErrorReadLine();
            running.Add(this);
            string[] line = (proc.StandardOutput.ReadLine() ?? "").Split(' ');
            if (line.Length != 2 || line[0] != (pty ? "pty" : "tcp"))
                throw new InvalidOperationException("pelta-sim did not start: " + string.Join(" ", line) + " " + string.Join("\n", Log));
            if (pty) Pty = line[1];
            else Port = int.Parse(line[1].Substring(line[1].LastIndexOf(':') + 1));
        }

        /// <summary>What the emulator wrote on standard error (with --verbose: every request and reply).</summary>
        public List<string> Log { get; } = new List<string>();

        public static Emulator Tcp(string args = "") { return new Emulator(false, args); }
        public static Emulator OnPty(string args = "") { return new Emulator(true, args); }

        public void Dispose()
        {
            try
            {
                if (!proc.HasExited)
                {
                    proc.Kill();
                    proc.WaitForExit(10000);
                }
            }
            catch (InvalidOperationException) { }
            proc.Dispose();
            running.Remove(this);
        }

        public static void StopAll()
        {
            foreach (var e in running.ToArray()) e.Dispose();
        }
    }
}
