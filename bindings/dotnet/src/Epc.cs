using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using Pelta.Interop;

namespace Pelta.Interop
{
    /// <summary>A field of a decoded EPC (<c>pelta_epc_field</c> of pelta/epc.h).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct pelta_epc_field
    {
        /// <summary><c>const char* name</c>: static, "company_prefix", "serial", ...</summary>
        public IntPtr name;
        /// <summary><c>char value[48]</c>: the value as the element string carries it.</summary>
        public fixed byte value[48];
    }

    /// <summary>The error record of pelta/epc.h (<c>pelta_epc_error</c>).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct pelta_epc_error
    {
        /// <summary>The status returned.</summary>
        public int code;
        /// <summary>A sentence naming what is wrong; empty on success.</summary>
        public fixed byte message[200];
    }

    /// <summary>A decoded EPC (<c>pelta_epc_decoded</c>). Sequential: the runtime lays it out as
    /// the C compiler does on each architecture (it holds pointers, so offsets differ between
    /// x86 and x64).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct pelta_epc_decoded
    {
        /// <summary><c>pelta_epc_scheme scheme</c>.</summary>
        public int scheme;
        /// <summary><c>const char* scheme_name</c>.</summary>
        public IntPtr scheme_name;
        /// <summary><c>unsigned bits</c>.</summary>
        public uint bits;
        /// <summary><c>int filter</c>, -1 when the scheme has none.</summary>
        public int filter;
        /// <summary><c>int partition</c>, -1 when the scheme has none.</summary>
        public int partition;
        /// <summary><c>unsigned field_count</c>.</summary>
        public uint field_count;
        /// <summary><c>fields[0]</c>.</summary>
        public pelta_epc_field field0;
        /// <summary><c>fields[1]</c>.</summary>
        public pelta_epc_field field1;
        /// <summary><c>fields[2]</c>.</summary>
        public pelta_epc_field field2;
        /// <summary><c>fields[3]</c>.</summary>
        public pelta_epc_field field3;
        /// <summary><c>fields[4]</c>.</summary>
        public pelta_epc_field field4;
        /// <summary><c>fields[5]</c>.</summary>
        public pelta_epc_field field5;
        /// <summary><c>int has_pc</c>.</summary>
        public int has_pc;
        /// <summary><c>uint16_t pc</c>.</summary>
        public ushort pc;
        /// <summary><c>unsigned umi</c>.</summary>
        public uint umi;
        /// <summary><c>unsigned xi</c>.</summary>
        public uint xi;
        /// <summary><c>unsigned toggle</c>.</summary>
        public uint toggle;
        /// <summary><c>int afi</c>, -1 unless the toggle bit is 1.</summary>
        public int afi;
        /// <summary><c>char uri[512]</c>.</summary>
        public fixed byte uri[512];
        /// <summary><c>char tag_uri[512]</c>.</summary>
        public fixed byte tag_uri[512];
        /// <summary><c>char element_string[512]</c>.</summary>
        public fixed byte element_string[512];
        /// <summary><c>char digital_link[512]</c>.</summary>
        public fixed byte digital_link[512];
        /// <summary><c>char uii_hex[125]</c>.</summary>
        public fixed byte uii_hex[125];
        /// <summary><c>unsigned aidc</c>: the +AIDC data toggle bit of a '+' scheme.</summary>
        public uint aidc;
        /// <summary><c>unsigned ai_count</c>.</summary>
        public uint ai_count;
        /// <summary><c>pelta_epc_ai ais[28]</c>: 28 records of 96 bytes (ai[5], value[91]).</summary>
        public fixed byte ais[28 * 96];
    }

    /// <summary>The functions of libpelta-epc (pelta/epc.h) that <see cref="Pelta.Epc"/> uses.</summary>
    [System.Security.SuppressUnmanagedCodeSecurity]
    public static unsafe class EpcNativeMethods
    {
        /// <summary>The library name: <c>pelta-epc.dll</c> on Windows, <c>libpelta-epc.so</c> on Linux.</summary>
        public const string Library = "pelta-epc";

        /// <summary><c>int pelta_epc_decode(const uint8_t* uii, size_t length, unsigned want, pelta_epc_decoded* out, pelta_epc_error* error)</c>.</summary>
        /// <param name="uii">The UII bytes.</param>
        /// <param name="length">Their count.</param>
        /// <param name="want">PELTA_EPC_WANT_ bits.</param>
        /// <param name="out">The decoded EPC.</param>
        /// <param name="error">The error, or null.</param>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int pelta_epc_decode(byte* uii, UIntPtr length, uint want, pelta_epc_decoded* @out, pelta_epc_error* error);

        /// <summary><c>int pelta_epc_decode_pc(uint16_t pc, const uint8_t* uii, size_t length, unsigned want, pelta_epc_decoded* out, pelta_epc_error* error)</c>.</summary>
        /// <param name="pc">The PC word.</param>
        /// <param name="uii">The UII bytes.</param>
        /// <param name="length">Their count.</param>
        /// <param name="want">PELTA_EPC_WANT_ bits.</param>
        /// <param name="out">The decoded EPC.</param>
        /// <param name="error">The error, or null.</param>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int pelta_epc_decode_pc(ushort pc, byte* uii, UIntPtr length, uint want, pelta_epc_decoded* @out, pelta_epc_error* error);

        /// <summary><c>int pelta_epc_identifier(const pelta_epc_decoded* decoded, char* out, size_t size, pelta_epc_error* error)</c>.</summary>
        /// <param name="decoded">A decode made with the URI and Digital Link texts.</param>
        /// <param name="out">The identifier's ASCII bytes with a terminating zero.</param>
        /// <param name="size">The bytes at <paramref name="out"/> (512 always hold it).</param>
        /// <param name="error">The error, or null.</param>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int pelta_epc_identifier(pelta_epc_decoded* decoded, byte* @out, UIntPtr size, pelta_epc_error* error);
    }
}

namespace Pelta
{
    /// <summary>An EPC decoded by libpelta-epc from a tag's UII: the GS1 scheme, its fields and
    /// its URIs. See docs/epc.md for the schemes.</summary>
    public sealed class Epc
    {
        const uint WantAll = 0xF;
        const int IsoUii = 1;   // PELTA_EPC_ISO_UII: the toggle bit says ISO/IEC 15961, not an EPC

        Epc() { }

        /// <summary>The scheme's name: "sgtin-96", "sscc-96", ...</summary>
        public string Scheme { get; private set; }
        /// <summary>The encoding's length in bits.</summary>
        public int Bits { get; private set; }
        /// <summary>The filter value, or -1 when the scheme has none.</summary>
        public int Filter { get; private set; }
        /// <summary>The fields by name ("company_prefix", "item_reference", "serial", ...), in order.</summary>
        public IReadOnlyList<KeyValuePair<string, string>> Fields { get; private set; }
        /// <summary>The pure-identity URI, urn:epc:id:...</summary>
        public string Uri { get; private set; }
        /// <summary>The tag URI, urn:epc:tag:...</summary>
        public string TagUri { get; private set; }
        /// <summary>The GS1 element string, or "" for a scheme that has none.</summary>
        public string ElementString { get; private set; }
        /// <summary>The GS1 Digital Link URI, or "" for a scheme that has none.</summary>
        public string DigitalLink { get; private set; }
        /// <summary>The tag's one identifier, as the console, the gateway and EPCIS show it: the
        /// pure-identity URI, or for a '+' scheme (whose <see cref="Uri"/> is empty) its GS1 Digital
        /// Link URI without the query and without the +AIDC data, such as
        /// "https://id.gs1.org/01/79521141123453/21/32a%2Fb".</summary>
        public string Id { get; private set; }
        /// <summary>The +AIDC data after a '+' EPC: AI and value, in the order of the tag (empty for
        /// every other scheme).</summary>
        public IReadOnlyList<KeyValuePair<string, string>> Aidc { get; private set; }

        /// <summary>The value of a field, or null.</summary>
        /// <param name="name">The field's name.</param>
        public string this[string name]
        {
            get
            {
                foreach (var f in Fields)
                    if (f.Key == name) return f.Value;
                return null;
            }
        }

        /// <summary>The identifier, <see cref="Id"/>.</summary>
        public override string ToString() { return Id; }

        /// <summary>Decodes a UII (the EPC bank from word 2 on), with the PC word when given
        /// (its length bits must then match the UII's length).</summary>
        /// <param name="uii">The UII.</param>
        /// <param name="pc">The PC word, or null.</param>
        /// <exception cref="FormatException">The UII is no EPC the library knows; the message says why.</exception>
        public static Epc Decode(byte[] uii, ushort? pc = null)
        {
            if (uii == null) throw new ArgumentNullException("uii");
            string why;
            Epc e = Run(uii, pc, out why);
            if (e == null) throw new FormatException(why);
            return e;
        }

        /// <summary>Decodes a UII as <see cref="Decode"/> does, giving null instead of an exception.</summary>
        /// <param name="uii">The UII.</param>
        /// <param name="pc">The PC word, or null.</param>
        public static Epc TryDecode(byte[] uii, ushort? pc = null)
        {
            if (uii == null) return null;
            string why;
            return Run(uii, pc, out why);
        }

        static unsafe Epc Run(byte[] uii, ushort? pc, out string why)
        {
            var d = new pelta_epc_decoded();
            var err = new pelta_epc_error();
            int rc;
            fixed (byte* p = uii)
                rc = pc.HasValue ? EpcNativeMethods.pelta_epc_decode_pc(pc.Value, p, (UIntPtr)uii.Length, WantAll, &d, &err)
                                 : EpcNativeMethods.pelta_epc_decode(p, (UIntPtr)uii.Length, WantAll, &d, &err);
            if (rc != 0)
            {
                why = rc == IsoUii ? "the PC word's toggle bit says this UII is an ISO/IEC 15961 one, not an EPC" : Text(err.message, 200);
                return null;
            }
            byte* id = stackalloc byte[512];
            rc = EpcNativeMethods.pelta_epc_identifier(&d, id, (UIntPtr)512, &err);
            if (rc != 0)
            {
                why = Text(err.message, 200);
                return null;
            }
            why = null;
            var fields = new List<KeyValuePair<string, string>>();
            pelta_epc_field* f = &d.field0;
            for (int i = 0; i < d.field_count && i < 6; i++)
                fields.Add(new KeyValuePair<string, string>(Marshal.PtrToStringAnsi(f[i].name), Text(f[i].value, 48)));
            var aidc = new List<KeyValuePair<string, string>>();
            for (int i = 0; i < d.ai_count && i < 28; i++)
                aidc.Add(new KeyValuePair<string, string>(Text(d.ais + 96 * i, 5), Text(d.ais + 96 * i + 5, 91)));
            return new Epc
            {
                Scheme = Marshal.PtrToStringAnsi(d.scheme_name),
                Bits = (int)d.bits,
                Filter = d.filter,
                Fields = fields.AsReadOnly(),
                Uri = Text(d.uri, 512),
                TagUri = Text(d.tag_uri, 512),
                ElementString = Text(d.element_string, 512),
                DigitalLink = Text(d.digital_link, 512),
                Id = Text(id, 512),
                Aidc = aidc.AsReadOnly(),
            };
        }

        static unsafe string Text(byte* p, int max)
        {
            int n = 0;
            while (n < max && p[n] != 0) n++;
            return Encoding.UTF8.GetString(p, n);
        }
    }
}
